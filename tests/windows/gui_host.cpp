// A host with a toolkit application that is no widget application (QGuiApplication): it
// loads the library, calls ShowForm and prints what it returned.
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    QGuiApplication app(argc, argv);
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 4;
    auto showForm = reinterpret_cast<int32_t (*)()>(dlsym(lib, "ShowForm"));
    if (!showForm) return 4;
    std::printf("ShowForm returned %d\n", int(showForm()));
    return 0;
}
