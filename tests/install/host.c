/* A plain C host built against the installed header and package files: it names the libBrisolt
 * it has loaded and calls ShowForm, which without a display returns at once. */
#define _GNU_SOURCE
#include <Brisolt.h>

#include <link.h>
#include <stdio.h>
#include <string.h>

static int named(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    if (strstr(info->dlpi_name, "libBrisolt")) printf("loaded %s\n", info->dlpi_name);
    return 0;
}

int main(void) {
    /* The header's type is the export's: a different one would not compile here. */
    int32_t (*show)(void) = ShowForm;
    dl_iterate_phdr(named, NULL);
    printf("ShowForm returned %d\n", (int)show());
    return 0;
}
