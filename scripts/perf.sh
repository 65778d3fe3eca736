#!/usr/bin/env bash
# Builds the benchmarks (Release), runs every one of them with a few repetitions and writes
# docs/performance.md: per user-visible operation and size our median time, the raw Firebird
# API's median time for the same statements, the ratio, and the growth at ten-fold work.
#   BRISOLT_PERF_BUILD   build folder (default: build-perf/ in the repository)
#   BRISOLT_PERF_REPS    repetitions per benchmark (default 5)
#   BRISOLT_PERF_JOBS    parallel build jobs (default: all cores)
#   BRISOLT_PERF_REPORT_ONLY=1  only rewrite the document from the last run's results
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRISOLT_PERF_BUILD:-$root/build-perf}
reps=${BRISOLT_PERF_REPS:-5}
jobs=${BRISOLT_PERF_JOBS:-$(nproc)}
out=$build/perf-results
doc=$root/docs/performance.md

benches=()
failed=()
if [ "${BRISOLT_PERF_REPORT_ONLY:-0}" = 1 ]; then
  for json in "$out"/*_bench.json; do benches+=("$(basename "$json" .json)"); done
  load=$(cat "$out/loadavg" 2>/dev/null || echo unknown)
else
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISOLT_BENCH=ON >/dev/null
  cmake --build "$build" -j"$jobs"

  load=$(cut -d' ' -f1-3 /proc/loadavg)
  export QT_QPA_PLATFORM=offscreen
  export ASAN_OPTIONS=detect_leaks=0
  rm -rf "$out"
  mkdir -p "$out"
  echo "$load" > "$out/loadavg"
  date -u '+%Y-%m-%d %H:%M UTC' > "$out/when"
  git -C "$root" rev-parse --short HEAD > "$out/commit" 2>/dev/null || echo unknown > "$out/commit"
  for exe in "$build"/bench/*_bench; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    benches+=("$name")
    echo "== $name"
    if ! "$exe" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
      --benchmark_out="$out/$name.json" --benchmark_out_format=json \
      2> >(grep -v 'does not support propagateSizeHints' >&2); then
      echo "$name failed" >&2
      failed+=("$name")
    fi
  done
fi

# Google Benchmark's JSON has one key per line: take run_name, the median's real_time and
# its unit, in milliseconds. Failed runs are kept as "error".
medians=$out/medians.tsv
for name in "${benches[@]}"; do
  [ -s "$out/$name.json" ] || continue
  awk -v bin="$name" '
    /"run_name":/       { s = $0; sub(/.*"run_name": *"/, "", s); sub(/".*/, "", s); run = s }
    /"aggregate_name":/ { s = $0; sub(/.*"aggregate_name": *"/, "", s); sub(/".*/, "", s); agg = s }
    /"error_occurred": *true/ { err[run] = 1 }
    /"real_time":/      { s = $0; sub(/.*"real_time": */, "", s); sub(/,.*/, "", s); t = s + 0 }
    /"time_unit":/ {
      u = $0; sub(/.*"time_unit": *"/, "", u); sub(/".*/, "", u)
      f = (u == "ns") ? 1e-6 : (u == "us") ? 1e-3 : (u == "s") ? 1000 : 1
      if (agg == "median") { med[run] = t * f; order[++n] = run }
      agg = ""
    }
    END {
      for (i = 1; i <= n; ++i) printf "%s\t%s\t%.6f\n", bin, order[i], med[order[i]]
      for (r in err) printf "%s\t%s\terror\n", bin, r
    }' "$out/$name.json"
done > "$medians"

# The table: operation | size | ours | raw benchmark names; N and 10N rows in pairs.
rows=$out/rows.tsv
cat > "$rows" <<'EOF'
win	Window open (construction with connection, rights file, departments, tree fill; FormShow)	200 major / 2,000 mid categories	BM_WindowOpen/200	BM_WindowOpenRawApi/200
win	Window open (construction with connection, rights file, departments, tree fill; FormShow)	2,000 major / 20,000 mid categories	BM_WindowOpen/2000	BM_WindowOpenRawApi/2000
tree	Tree fill (FillCategoryTree on the shown window)	200 major / 2,000 mid categories	BM_FillCategoryTree/200	BM_FillTreeRawApi/200
tree	Tree fill (FillCategoryTree on the shown window)	2,000 major / 20,000 mid categories	BM_FillCategoryTree/2000	BM_FillTreeRawApi/2000
gopen	Opening a mid category in the grid (select, record set, grid layout and painting)	1,000 minor categories	BM_GridOpen/1000	BM_GridOpenRawApi/1000
gopen	Opening a mid category in the grid (select, record set, grid layout and painting)	10,000 minor categories	BM_GridOpen/10000	BM_GridOpenRawApi/10000
post	One post with its apply (a name typed into a grid cell, row left)	1,000 minor categories	BM_GridPost/1000	BM_GridPostRawApi/1000
post	One post with its apply (a name typed into a grid cell, row left)	10,000 minor categories	BM_GridPost/10000	BM_GridPostRawApi/10000
rbin	Rights file load, binary file as the window reads it (peer: a bare walk over the same bytes; no database involved)	1,000 records	BM_LoadBinary/1000	BM_BinaryBarePass/1000
rbin	Rights file load, binary file as the window reads it (peer: a bare walk over the same bytes; no database involved)	10,000 records	BM_LoadBinary/10000	BM_BinaryBarePass/10000
rxml	Rights file load, XML file (peer: the bare XML token pass over the same bytes; no database involved)	1,000 records	BM_LoadXml/1000	BM_XmlBareTokenPass/1000
rxml	Rights file load, XML file (peer: the bare XML token pass over the same bytes; no database involved)	10,000 records	BM_LoadXml/10000	BM_XmlBareTokenPass/10000
show	Export dialog showing (ticks from the stored marks)	200 machines	BM_ShowDialog/200	BM_ShowRawApi/200
show	Export dialog showing (ticks from the stored marks)	2,000 machines	BM_ShowDialog/2000	BM_ShowRawApi/2000
conf	Export dialog confirmation (marks rewritten in one transaction)	200 machines	BM_ConfirmDialog/200	BM_ConfirmRawApi/200
conf	Export dialog confirmation (marks rewritten in one transaction)	2,000 machines	BM_ConfirmDialog/2000	BM_ConfirmRawApi/2000
EOF

# Why an operation is slower than the raw API, printed only under a flagged ratio; {BM_...}
# is replaced by that benchmark's median. Then notes on growth, always printed.
reasons=$out/reasons.tsv
cat > "$reasons" <<'EOF'
win	Of the {BM_WindowOpen/200} at 200 major categories the tree fill takes {BM_FillCategoryTree/200} (raw {BM_FillTreeRawApi/200}, tree_bench); the rest is building the window itself, which the raw peer has no counterpart for: over a database without categories the window opens in {BM_WindowOpen/0} against the raw peer's {BM_WindowOpenRawApi/0} (window_bench, size 0): the Designer form and its controls, the skin's style sheet applied to every control and its pictures unpacked from the compressed resource (a profile shows zlib and PNG decoding at about a twentieth of it), the first layout and painting. The statements are the same on both sides; at 2,000 major categories the fixed cost weighs less and the ratio falls.
tree	The statements and the engine's work for them are the same on both sides. A profile of BM_FillCategoryTree at 200 major categories (perf record) puts about half of the time in the engine, about a quarter in allocation and copying (malloc and free, memmove, QVariant rows: each record set opening per root copies every column of each row into its own row store through the SQL layer) and under a tenth in the tree widget's nodes, layout and painting; the raw peer decodes only the two texts per row it needs.
gopen	At 10,000 rows the SQL layer alone takes {BM_OpenPlainQuery} against the raw fetch's {BM_OpenRawApi}, and the record set on top of it {BM_OpenRecordSet} (recordset_bench): the share beyond the raw peer is converting every column of every row from the message buffer into a QVariant (code page 950 texts decoded to QString, doubles, integers), which the raw peer, copying message buffers and decoding nothing, does not do; the grid's layout and painting of the visible cells adds the rest ({BM_GridOpen/10000} in all). At 1,000 rows the grid's fixed share weighs more, hence the higher ratio there: one repaint of the visible cells alone takes {BM_GridRepaint/1000} (gridgrowth_bench, BM_GridRepaint).
post	The record set's own edit, post and apply of one row, without the grid, takes {BM_EditPostApply} against the raw UPDATE's {BM_UpdateRawApi} (recordset_bench): at parity. The remaining milliseconds are the grid: the in-place editor opened by the typed key and closed by the row change, and one repaint of the whole view after the post (gridgrowth_bench counts per post one paint covering the whole viewport and no model reset: the grid repaints its whole viewport on every state change of the record set, edit to browse included, where the changed row would do). One full repaint of the visible cells alone takes {BM_GridRepaint/1000} (BM_GridRepaint): Qt's item painting, most of it text layout and shaping of the Chinese texts (QtGui, HarfBuzz, in a profile of BM_GridPost about half of the time; the Firebird engine under a tenth). It does not grow with the rows (see the growth column).
rbin	No database statement is involved, so there is no raw Firebird peer; the peer is a walk over the same bytes that decodes nothing and compares the name as bytes (datapacket_bench, BM_BinaryBarePass). The reader builds the whole record set: per record a status copy, a QVariant per field, the name decoded from code page 950 into a QString, the change-log resolution (currentRows) and a copy of every row; a profile (perf record of BM_LoadBinary/10000) puts about a quarter of the time in malloc and free and a third in the reader's own loop. At about {BM_LoadBinary/1000} for 1,000 records it is far below anything a user notices; a rights file holds a record per window of the host program.
rxml	The reader checks the field list, converts every attribute into a typed value and stores the rows; the bare pass only touches the attribute texts. At 10,000 records: {BM_LoadXml/10000} against {BM_XmlBareTokenPass/10000}.
show	The dialog reads each machine's mark in its own transaction through the SQL layer (parameters bound by name, result rows as QVariant) and updates a check-list entry per machine; the raw peer binds message buffers directly.
conf	The dialog's statements go through the SQL layer (parameters bound by name, result rows as QVariant) inside one transaction; the raw peer binds message buffers directly. At the smaller size the run-to-run spread on this shared machine is of the same order as the difference (see the load average above).
EOF
notes=$out/notes.txt
cat > "$notes" <<'EOF'
Growth notes:

- Tree fill and window open: the children statement orders by an expression of the key (`... WHERE TOP_ITEMID = :TOP_ITEMID ORDER BY PD_GRPID || ''`), so the engine finds each root's few rows by PROD_HIITEM_TOP and sorts them. Ordered by the key itself (`ORDER BY PD_GRPID`), Firebird 3 chooses the plan `ORDER RDB$PRIMARY.. INDEX (PROD_HIITEM_TOP)` and walks the whole primary key index of PROD_HIITEM for every root: the same raw fill then takes {BM_FillTreeRawApiKeyOrder/2000} instead of {BM_FillTreeRawApi/2000} at 2,000 major categories and grows with the square of the categories ({BM_FillTreeRawApiKeyOrder/200} at 200; tree_bench, BM_FillTreeRawApiKeyOrder). The minor category statement of the grid orders the same way.
- One post with its apply does not grow with the rows of the mid category: the UPDATE finds its row by the primary key.
- Opening a mid category, the rights file load and both export steps grow about linearly.
EOF

cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
cores=$(nproc)
mem=$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
os=$(. /etc/os-release && echo "$PRETTY_NAME")
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
compiler=$("${cxx:-c++}" --version | head -1)
btype=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
fbver=$(dpkg-query -W -f='${Version}' firebird3.0-server-core 2>/dev/null || echo unknown)
qtver=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)
when=$(cat "$out/when" 2>/dev/null || date -u '+%Y-%m-%d %H:%M UTC')
commit=$(cat "$out/commit" 2>/dev/null || git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)

mkdir -p "$(dirname "$doc")"
awk -F'\t' -v cpu="$cpu" -v cores="$cores" -v mem="$mem" -v os="$os" -v compiler="$compiler" \
    -v btype="$btype" -v fbver="$fbver" -v qtver="$qtver" -v when="$when" -v load="$load" -v commit="$commit" -v reps="$reps" '
  function fmt(ms) {
    if (ms == "") return "n/a"
    if (ms == "error") return "error"
    if (ms >= 1000) return sprintf("%.2f s", ms / 1000)
    if (ms >= 1) return sprintf("%.1f ms", ms)
    return sprintf("%.0f µs", ms * 1000)
  }
  function num(ms) { return (ms != "" && ms != "error") }
  function fill(text,    out, a, b, name) {
    out = ""
    while ((a = index(text, "{BM_")) > 0) {
      b = index(substr(text, a), "}")
      name = substr(text, a + 1, b - 2)
      out = out substr(text, 1, a - 1) fmt(t[name])
      text = substr(text, a + b)
    }
    return out text
  }
  FILENAME == ARGV[1] { t[$2] = $3; next }
  FILENAME == ARGV[2] { why[$1] = $2; next }
  FILENAME == ARGV[3] { notes = notes $0 "\n"; next }
  {
    ++n; key[n] = $1; op[n] = $2; size[n] = $3; ours[n] = t[$4]; raw[n] = t[$5]
  }
  END {
    print "# Performance"
    print ""
    print "Written by `scripts/perf.sh` from one run of every benchmark in `bench/` (Google Benchmark, " \
          reps " repetitions, medians of the wall-clock time). \"Raw Firebird\" is the Firebird OO API " \
          "running the same statements with the same transaction settings (`bench/support`), without " \
          "record sets or widgets. Ratio = ours / raw; a ratio above 1.5 is flagged and explained below " \
          "the table. Growth = time at 10N / time at N, on the 10N row."
    print ""
    print "Machine: " cpu ", " cores " cores, " mem " memory; " os "; " compiler "; build type " btype \
          "; Firebird " fbver " (embedded engine); Qt " qtver " (offscreen platform); commit " commit "; " when \
          "; load average before the run " load " (other work on the machine widens the spread between runs)."
    print "These are the figures of this machine and this run, not promises for another."
    print ""
    print "| Operation | Size | Ours | Raw Firebird | Ratio | Ours growth at 10N | Raw growth at 10N |"
    print "|---|---|---:|---:|---:|---:|---:|"
    nf = 0
    for (i = 1; i <= n; ++i) {
      ratio = "n/a"; flag = ""
      if (num(ours[i]) && num(raw[i]) && raw[i] > 0) {
        r = ours[i] / raw[i]; ratio = sprintf("%.2f", r)
        if (ratio + 0 > 1.5) {
          if (!(key[i] in mark)) { mark[key[i]] = ++nf; flagged[nf] = key[i]; flagop[nf] = op[i] }
          ratio = "**" ratio "** [" mark[key[i]] "]"
        }
      }
      g1 = ""; g2 = ""
      if (i > 1 && key[i - 1] == key[i]) {
        if (num(ours[i]) && num(ours[i - 1]) && ours[i - 1] > 0) g1 = sprintf("×%.1f", ours[i] / ours[i - 1])
        if (num(raw[i]) && num(raw[i - 1]) && raw[i - 1] > 0) g2 = sprintf("×%.1f", raw[i] / raw[i - 1])
      }
      print "| " op[i] " | " size[i] " | " fmt(ours[i]) " | " fmt(raw[i]) " | " ratio " | " g1 " | " g2 " |"
    }
    print ""
    if (nf == 0) print "Every ratio is at or under 1.5."
    else {
      print "Ratios above 1.5, and where the time goes:"
      print ""
      for (k = 1; k <= nf; ++k) print "[" k "] " flagop[k] ": " fill(why[flagged[k]])
      print ""
    }
    printf "%s", fill(notes)
  }' "$medians" "$reasons" "$notes" "$rows" > "$doc"

# Every benchmark as measured, for the breakdowns behind the table.
{
  echo ""
  echo "## Every benchmark"
  echo ""
  echo "| Binary | Benchmark | Median |"
  echo "|---|---|---:|"
  awk -F'\t' '{
    ms = $3
    if (ms == "error") v = "error"
    else if (ms >= 1000) v = sprintf("%.2f s", ms / 1000)
    else if (ms >= 1) v = sprintf("%.2f ms", ms)
    else v = sprintf("%.1f µs", ms * 1000)
    print "| " $1 " | " $2 " | " v " |"
  }' "$medians"
} >> "$doc"
echo "wrote $doc"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
