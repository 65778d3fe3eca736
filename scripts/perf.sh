#!/usr/bin/env bash
# Builds the benchmarks (Release) and writes docs/performance.md from side-by-side
# comparisons: every binary in bench/ runs its comparisons with --rounds, each peer (ours, the
# raw Firebird API doing the same work, Qt's SQL module over QIBASE) once per round in
# rotating order inside one process; the table gives each peer's median, the median of the
# round-by-round ratios with their interquartile range, the goal and the growth at ten-fold
# work. Then, for the breakdowns, every Google Benchmark once more (its own medians).
#   BRISOLT_PERF_BUILD   build folder (default: build-perf/ in the repository)
#   BRISOLT_PERF_ROUNDS  rounds per comparison (default 15)
#   BRISOLT_PERF_REPS    repetitions per Google Benchmark (default 3; 0 skips them)
#   BRISOLT_PERF_JOBS    parallel build jobs (default: 4)
#   BRISOLT_PERF_REPORT_ONLY=1  only rewrite the document from the last run's results
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRISOLT_PERF_BUILD:-$root/build-perf}
rounds=${BRISOLT_PERF_ROUNDS:-15}
reps=${BRISOLT_PERF_REPS:-3}
jobs=${BRISOLT_PERF_JOBS:-4}
out=$build/perf-results
doc=$root/docs/performance.md

benches=()
failed=()
if [ "${BRISOLT_PERF_REPORT_ONLY:-0}" = 1 ]; then
  for json in "$out"/*_bench.json; do [ -e "$json" ] && benches+=("$(basename "$json" .json)"); done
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
  quiet() { grep -v 'does not support propagateSizeHints' >&2; }
  for name in tree_bench window_bench gridgrowth_bench recordset_bench hoststart_bench network_bench; do
    exe=$build/bench/$name
    echo "== $name in rounds"
    # The actions over a network and the host start over a link reach a private Firebird
    # server, started for each of them alone.
    run=("$exe")
    case $name in hoststart_bench|network_bench)
      bash "$root/scripts/fbserver.sh" start "$out/fbserver" >/dev/null
      set -a; . "$out/fbserver/env"; set +a ;;
    esac
    # The host start is a whole process on an X display of its own.
    [ "$name" = hoststart_bench ] && run=(bash "$root/tests/support/with-xvfb.sh" "${run[@]}")
    if ! "${run[@]}" --rounds="$rounds" --rounds_out="$out/rounds.tsv" >/dev/null 2> >(quiet); then
      echo "$name failed in rounds" >&2
      failed+=("$name")
    fi
    case $name in hoststart_bench|network_bench)
      bash "$root/scripts/fbserver.sh" stop "$out/fbserver"
      unset FBTEST_HOST FBTEST_PORT FBTEST_DATA FBTEST_PASSWORD_FILE ;;
    esac
  done
  echo "== memory_bench"
  if ! "$build/bench/memory_bench" --benchmark_out="$out/memory.json" --benchmark_out_format=json \
    >/dev/null 2> >(quiet); then
    echo "memory_bench failed" >&2
    failed+=(memory_bench)
  fi
  if [ "$reps" -gt 0 ]; then
    for exe in "$build"/bench/*_bench; do
      [ -x "$exe" ] || continue
      name=$(basename "$exe")
      # Its counters are the figures, not its times; taken once above. The network's rounds
      # hold its figures and round trips, and its runs over the slow link take minutes.
      [ "$name" = hoststart_bench ] || [ "$name" = memory_bench ] || [ "$name" = network_bench ] && continue
      benches+=("$name")
      echo "== $name"
      # The hand-over's look-ups run on a private server as well.
      if [ "$name" = handoff_bench ]; then
        bash "$root/scripts/fbserver.sh" start "$out/fbserver" >/dev/null
        set -a; . "$out/fbserver/env"; set +a
      fi
      if ! "$exe" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
        --benchmark_out="$out/$name.json" --benchmark_out_format=json 2> >(quiet); then
        echo "$name failed" >&2
        failed+=("$name")
      fi
      if [ "$name" = handoff_bench ]; then
        bash "$root/scripts/fbserver.sh" stop "$out/fbserver"
        unset FBTEST_HOST FBTEST_PORT FBTEST_DATA FBTEST_PASSWORD_FILE
      fi
    done
  fi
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

# The table: per comparison key and size, the operation's text and its goal as the
# highest ratio to the raw peer and to Qt's peer that meets it (empty: none).
rows=$out/rows.tsv
cat > "$rows" <<'EOF2'
tree	200	Tree fill (FillCategoryTree on the shown window; peers fill the same tree widget)	200 major / 2,000 mid		
tree	2000	Tree fill (FillCategoryTree on the shown window; peers fill the same tree widget)	2,000 major / 20,000 mid	1.2	1
window	0	Window with no categories (construction, connection, rights, FormShow; peers: the same Designer form without the skin)	no categories	2	
window	2000	Window first show (construction, connection, rights, departments, tree fill, FormShow; peers: the same form filled)	2,000 major / 20,000 mid	1.2	1
gridopen	1000	Grid open (select, record set, grid layout and painting; raw peer decodes every column into a table view)	1,000 minor	1.2	1
gridopen	10000	Grid open (select, record set, grid layout and painting; raw peer decodes every column into a table view)	10,000 minor	1.2	1
post	1000	One post, a name typed and the row left (Qt: QTableView over QSqlTableModel, same keys; raw: the UPDATE alone)	1,000 minor		
post	10000	One post, a name typed and the row left (Qt: QTableView over QSqlTableModel, same keys; raw: the UPDATE alone)	10,000 minor		0.25
postapply	10000	The record set's own edit, post and apply of one row (raw: the same UPDATE in its own transaction)	10,000 rows	1.2	
hoststart	2000	Host start to window shown, whole brisolt-host process on a demo installation (raw column: the same with forced writes off; Qt: a plain Qt program showing the same form through QIBASE, both on an ASCII installation)	2,000 major / 20,000 mid	1.3	0.95
EOF2

# Where the time goes, printed under a missed goal.
reasons=$out/reasons.tsv
cat > "$reasons" <<'EOF2'
tree	All three peers read the roots and then the children of all roots in one statement (the join of the roots shown to their mid categories), ours and the raw peer in a read-only read committed transaction kept over the fills, Qt's in its driver's own; each puts the children under their roots through a hash of the root codes. Counted with callgrind over whole rounds (one fill at 200 and one at 2,000 roots, each peer alone, three rounds less one), ours takes 644 M instructions a round and the raw peer 598 M: 1.08 × raw; the clock's ratio moves more than that from run to run (1.12 and 1.23 in two runs of perf.sh on the same code, interquartile ranges 0.2 wide), the fill being mostly the engine's cursor and fetches, which the machine's other load slows unevenly. Inside the window's fill the engine's work is two thirds (771 M of 1,152 M instructions over the first fill and one more); the record set's reading of the two texts a node shows and the root code is about a tenth (fieldText 128 M, the code page's decode 72 M of it), the nodes and the tree the rest. A fill per root of its own (the children select, its transaction's begin and commit per root) is in tree_bench's BM_FillTreeRawApiPerRoot for comparison.
window	The reads share one read-only read committed transaction on both sides (the window's connection keeps one from its first open; the engine counts it as committed from its start, so no begin per open wakes its garbage collector and nothing holds it back); the children of all roots come from one statement. With no categories ours is about 1.25 × raw: the skin's style sheet gives every one of the window's 96 widgets its style whatever its rules (10.8 M instructions of 58.3 M per window; 16 M in all for the sheet), and the skinned polish. The window is polished under the plain style before the sheet is set, so that each widget takes the sheet's rules once; the grid's titles are measured once per change of their texts, font or style.
gridopen	Each peer's run ends when its view has nothing left to paint: a stock view lays itself out on a zero timer after a reset and paints again a pass of the event loop later (Qt's peer, its columns hidden after setQuery, paints twice), which used to fall into the next peer's time. All three paint the same cells in the same face (the default one; the benchmark's grid is not skinned). Counted with callgrind per open at 1,000 rows, ours takes 90 M instructions, the raw peer 105 M and Qt's 133 M. Ours: the select and the record set 75 M (the fetch 60 M of it); the grid's layout and paint 13 M, the cells 9 M of it, their texts drawn from 89 layouts for 242 cells, one kept for each text the paint repeats, where the style lays out each cell's text up to five times; the raw peer paints the same cells in 28 M. A close and open of the record set no longer repaints the scroll bars, which each layout of the view raised and so repainted.
post	A post's floor is its commit with forced writes, the raw UPDATE alone (the Raw column), which Qt's peer pays as well. Beyond it ours spends: the record set's edit, post and apply (the record set's own row below; its transaction's start and commit are most of it, as on the raw side); the in-place editor, created on the typed key and destroyed when the row is left (a line edit with its focus changes); the repaint of the two cells that changed, the typed name and the current cell (gridgrowth_bench BM_GridPost counts repainted_share), text shaped for those cells only. The viewport, the scroll bars and the titles are not repainted.
postapply	Both sides run the same UPDATE with the same values, each in a transaction of its own (ours ends in RETURNING 1, which tells the row it touched with the answer; the raw peer asks for the count after it, a call in the process here); at 400 rounds the median ratio moves with the state of the disk from run to run: on 2027-01-03, 521361a (before RETURNING) and this commit, alternated three times, gave 1.08 and 1.10, 1.08 and 1.10, 1.21 and 1.19; with forced writes every page write is synchronous, and the writes are most of the time. After each run both peers pause 10 ms, untimed: between two posts a user takes at least the time to type. Back to back, the record set's edit and post between two applies gave the engine's background collector the time to purge the row's old version in writes of its own, which the raw UPDATE fired at once did not (counted earlier with strace: 8.1 against 6.5 page writes per apply in BM_EditPostApply and BM_UpdateRawApi, which still run back to back); from a pause of about 3 ms on, both write as many (the bench reports write calls per run, pause included, from /proc/self/io, and strace counts the same: 5.6 and 5.6 at 10 ms; with no pause they moved from run to run, 4.3 to 5.3 for ours and 3.9 to 5.1 for raw). Runs of about a millisecond afford 400 rounds, over which the median ratio held within 0.03 in six runs (1.026 to 1.050, interquartile ranges about 0.9 to 1.2); with no pause the same 400 rounds gave 1.01 with an interquartile range of 0.70 to 1.43. The record set's own work: 219 k instructions per edit, post and apply against the raw peer's 187 k (callgrind, each peer alone, 150 runs less 50, the engine's 129 k execute the same on both); ours adds the edit, the typed name's width rule and the post (11 k), the comparison of the row's old and new values over every field that finds what the UPDATE sets (6.5 k), and the transaction and watchdog wrappers. It was 224 k while the key of a generated statement text carried the table and every field name, a post and an apply cleared lists still shared (each clear allocating a whole row anew), and the prepared statement was looked up by hashing its text of some 700 characters.
hoststart	The raw column: the window's reads run in read-only transactions, which forced writes do not slow; what remains is the connect and the first page reads of a freshly started engine. The Qt column: bench/qtwindow_peer.cpp, a plain Qt program linked to Qt alone, shows the same Designer form (its grid a stock table view) through QIBASE on the same installation of ASCII texts: departments, roots, the children of every root in one statement, put under their roots, the form's row and PUB_PARAM, the tree filled, then the modal window. Timestamps (CLOCK_MONOTONIC, three starts of each) put ours at: the host's main 7.6 ms after the start, the library and the display check 1.0 ms, QApplication 7.5 ms, the Designer form 9.4 ms (the peer's 9.4; the fonts are resolved there for the first time), the rest of the window's set-up 2.8 ms (the skinned frame 1.1 ms, the tree's font 1.0 ms), the sheet 1.9 ms, the connect 15 ms (the peer's open 15 ms), FormCreate 50 ms (rights, departments, roots and their children in one read; the peer's statements and nodes 68 ms), the category dialogs 1.3 ms, show to showEvent 3.6 ms, most of it the grid's titles measured in the bold face the header measures in (15 M instructions, a first use of that face). The window's painting comes after the window is mapped and is not in this row. In two runs of 15 rounds each on a machine shared with other builds, ours / Qt was 0.914 and 0.906 before the cuts of the window row and 0.889 and 0.899 after them: the 3.8 M instructions they save per window are about the size of this row's noise.
EOF2

mkdir -p "$(dirname "$doc")"
awk -F'\t' -v cpu="$cpu" -v cores="$cores" -v mem="$mem" -v os="$os" -v compiler="$compiler" \
    -v btype="$btype" -v fbver="$fbver" -v qtver="$qtver" -v when="$when" -v load="$load" -v commit="$commit" \
    -v rounds="$rounds" '
  function fmt(ms) {
    if (ms == "") return ""
    if (ms >= 1000) return sprintf("%.2f s", ms / 1000)
    if (ms >= 1) return sprintf("%.1f ms", ms)
    return sprintf("%.0f µs", ms * 1000)
  }
  function ratio(k) { return (k in rmed) ? sprintf("%.2f (%.2f–%.2f)", rmed[k], rq1[k], rq3[k]) : "" }
  FILENAME == ARGV[1] {
    k = $1 SUBSEP $2; ms[k, $3] = $4; nr[k] = $8; if (++seen[$8] > seen[nrounds]) nrounds = $8
    if ($3 == "raw" || $3 == "unforced") { rmed[k, "raw"] = $5; rq1[k, "raw"] = $6; rq3[k, "raw"] = $7 }
    if ($3 == "qt") { rmed[k, "qt"] = $5; rq1[k, "qt"] = $6; rq3[k, "qt"] = $7 }
    next
  }
  FILENAME == ARGV[2] { why[$1] = $2; next }
  {
    n++; key[n] = $1; size[n] = $2; op[n] = $3; label[n] = $4; graw[n] = $5; gqt[n] = $6
  }
  END {
    print "# Performance"
    print ""
    print "Written by `scripts/perf.sh`. Each comparison runs inside one process in " nrounds " rounds (after one of warm-up); " \
          "every round runs each peer once, the order rotating from round to round, so that the load of the machine " \
          "weighs on all peers alike. Times are each peer'"'"'s median; a ratio is ours / peer taken round by round, " \
          "given as the median with the interquartile range in brackets. \"Raw\" is the Firebird OO API doing the " \
          "same work (reads in read-only read-committed transactions, writes in read-write ones, each committed at " \
          "once) and filling the same widgets; \"Qt\" is Qt'"'"'s SQL module over its QIBASE driver, stock settings. " \
          "Every database has forced writes on, as users have them; data is ASCII (Qt'"'"'s driver cannot carry code " \
          "page 950). Growth = time at 10N / time at N, on the 10N row."
    print ""
    print "Machine: " cpu ", " cores " cores, " mem " memory; " os "; " compiler "; build type " btype \
          "; Firebird " fbver " (embedded engine); Qt " qtver " (offscreen platform; the host start on Xvfb); commit " commit "; " when \
          "; load average before the run " load "."
    print "These are the figures of this machine and this run, not promises for another."
    print ""
    print "| Operation | Size | Ours | Raw | Qt | Ours / raw | Ours / Qt | Goal | Met | Growth ours / raw / Qt |"
    print "|---|---|---:|---:|---:|---:|---:|---|---|---:|"
    nm = 0
    for (i = 1; i <= n; ++i) {
      k = key[i] SUBSEP size[i]
      o = ms[k, "ours"]; if (o == "") o = ms[k, "forced"]
      r = ms[k, "raw"]; if (r == "") r = ms[k, "unforced"]
      q = ms[k, "qt"]
      goal = ""; met = ""
      if (graw[i] != "") goal = "≤ " graw[i] " × raw"
      if (gqt[i] != "") goal = goal (goal != "" ? "; " : "") (gqt[i] == 1 ? "ahead of Qt" : "≤ " gqt[i] " × Qt")
      if (goal != "") {
        ok = 1
        if (graw[i] != "" && !((k SUBSEP "raw") in rmed && rmed[k, "raw"] <= graw[i])) ok = 0
        if (gqt[i] != "" && !((k SUBSEP "qt") in rmed && rmed[k, "qt"] <= gqt[i])) ok = 0
        met = ok ? "met" : "**missed**"
        if (!ok && !(key[i] in mark)) { mark[key[i]] = ++nm; missed[nm] = key[i]; missedop[nm] = op[i] }
        if (!ok) met = met " [" mark[key[i]] "]"
      }
      growth = ""
      if (i > 1 && key[i - 1] == key[i] && size[i] == 10 * size[i - 1]) {
        p = key[i - 1] SUBSEP size[i - 1]
        growth = sprintf("×%.1f", o / (ms[p, "ours"] ? ms[p, "ours"] : 1))
        growth = growth " / " ((r != "" && ms[p, "raw"]) ? sprintf("×%.1f", r / ms[p, "raw"]) : "")
        growth = growth " / " ((q != "" && ms[p, "qt"]) ? sprintf("×%.1f", q / ms[p, "qt"]) : "")
      }
      # A comparison of short runs may ask for more rounds than the others.
      print "| " op[i] " | " label[i] ((k in nr) && nr[k] != nrounds ? ", " nr[k] " rounds" : "") " | " fmt(o) " | " fmt(r) " | " fmt(q) " | " ratio(k SUBSEP "raw") " | " \
            ratio(k SUBSEP "qt") " | " goal " | " met " | " growth " |"
    }
    print ""
    if (nm == 0) print "Every goal is met."
    else {
      print "Goals missed, and where the time goes:"
      print ""
      for (m = 1; m <= nm; ++m) print "[" m "] " missedop[m] ": " why[missed[m]]
    }
  }' "$out/rounds.tsv" "$reasons" "$rows" > "$doc"

# The actions over a network, from network_bench's rows: key net-ACTION, size "ROOTS / LINK",
# and the median round trips the link counted per run in the last column.
[ -s "$out/rounds.tsv" ] && grep -q '^net-' "$out/rounds.tsv" && awk -F'\t' '
  function fmt(ms) {
    if (ms == "") return ""
    if (ms >= 1000) return sprintf("%.2f s", ms / 1000)
    if (ms >= 1) return sprintf("%.1f ms", ms)
    return sprintf("%.0f µs", ms * 1000)
  }
  BEGIN {
    label["net-show"] = "First show (construction, connect, rights, departments, tree, FormShow)"
    label["net-department"] = "Department typed into ComboBox3 (the tree refilled)"
    label["net-click"] = "Mid category clicked (the grid loaded)"
    label["net-post"] = "Name typed into the grid, row left (post and apply)"
    label["net-header"] = "Header saved with F2 over the row"
    label["net-export"] = "Machine export confirmed"
    label["net-categorysave"] = "Major category saved (pop-up 新增) and the tree rebuilt"
    label["net-categorydelete"] = "Major category deleted (pop-up 刪除) and the tree rebuilt"
    label["net-taxkind"] = "Tax kind copied down the grid (title click), the rows applied together"
    label["net-exportopen"] = "Machine export dialog opened and left"
    label["net-close"] = "Window closed (the close-time statements)"
    label["hoststart-net"] = "Host start to the window shown, whole brisolt-host process (database on the server)"
  }
  /^net-/ || /^hoststart-net\t/ {
    k = $1 SUBSEP $2
    if (!(k in seen)) { seen[k] = 1; order[++n] = k; act[k] = $1; sz[k] = $2 }
    ms[k, $3] = $4; turns[k, $3] = $9; nr[k] = $8
    if ($3 != "ours") ratio[k, $3] = sprintf("%.2f (%.2f–%.2f)", $5, $6, $7)
  }
  END {
    print ""
    print "## Over a network"
    print ""
    print "The window'"'"'s actions on a private Firebird server on loopback (`bench/network_bench`), reached directly and " \
          "through a link that delays every byte 1 ms or 10 ms each way (`bench/support/LinkProxy`), on 200 and 2,000 " \
          "major categories with ten mid categories each, a tenth as many minor categories in the clicked mid category " \
          "and as many machines. Raw is the Firebird API in the fewest round trips (one attachment, statements prepared " \
          "once, the reads in one read-only transaction, the children of all roots in one statement, each write one executable " \
          "block with the lock it needs, the export as set statements in it); Qt runs the statements a plain Qt program would. Round trips are the link'"'"'s turns per run " \
          "(traffic to the server answered by traffic back), medians; the slow links run few rounds."
    print ""
    print "| Action | Major | Link | Rounds | Ours | Raw | Qt | Ours / raw | Ours / Qt | Round trips ours / raw / Qt |"
    print "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= n; ++i) {
      k = order[i]
      split(sz[k], parts, " / ")
      rt = ""
      if (turns[k, "ours"] != "")
        rt = sprintf("%d / %s / %s", turns[k, "ours"], turns[k, "raw"] != "" ? sprintf("%d", turns[k, "raw"]) : "–",
                     turns[k, "qt"] != "" ? sprintf("%d", turns[k, "qt"]) : "–")
      print "| " label[act[k]] " | " parts[1] " | " parts[2] " | " nr[k] " | " fmt(ms[k, "ours"]) " | " fmt(ms[k, "raw"]) " | " \
            fmt(ms[k, "qt"]) " | " ratio[k, "raw"] " | " ratio[k, "qt"] " | " rt " |"
    }
  }' "$out/rounds.tsv" >> "$doc"

# The memory a 10,000-row load holds, from memory_bench's bytes_per_row counters.
[ -s "$out/memory.json" ] && awk '
  /^ *"name":/ { s = $0; sub(/.*"name": *"/, "", s); sub(/[\/"].*/, "", s); name = s }
  /"error_occurred": *true/ { bad[name] = 1 }
  /"bytes_per_row":/ { s = $0; sub(/.*"bytes_per_row": */, "", s); sub(/,.*/, "", s); b[name] = s + 0 }
  function cell(n) { return (n in b && !(n in bad)) ? sprintf("%d", b[n] + 0.5) : "error" }
  function ratio(n) { return (n in b && !(n in bad) && b[n] > 0 && "BM_MemoryRecordSet" in b) ? sprintf("%.2f", b["BM_MemoryRecordSet"] / b[n]) : "" }
  END {
    print ""
    print "## Memory"
    print ""
    print "What a load of 10,000 rows of `PROD_ITEM`'"'"'s 34 columns (ASCII data) holds per row: the heap in use after the " \
          "load minus before it (glibc'"'"'s `mallinfo2`, every arena and the blocks mapped on their own), over the rows, " \
          "the mean of five loads after one that is not counted (`bench/memory_bench`)."
    print ""
    print "| Holder | Bytes per row | Ours / holder |"
    print "|---|---:|---:|"
    print "| Ours: `CDS_PDITEM` opened through its provider | " cell("BM_MemoryRecordSet") " | |"
    print "| Qt: `QSqlQueryModel` over QIBASE, every row fetched | " cell("BM_MemoryQtQueryModel") " | " ratio("BM_MemoryQtQueryModel") " |"
    print "| Raw: the Firebird API'"'"'s output messages, copied as fetched | " cell("BM_MemoryRawBuffers") " | " ratio("BM_MemoryRawBuffers") " |"
  }' "$out/memory.json" >> "$doc"

# Every benchmark as measured, for the breakdowns behind the table.
[ -s "$medians" ] && {
  echo ""
  echo "## Every Google Benchmark"
  echo ""
  echo "Each benchmark on its own (${reps} repetitions, medians of the wall-clock time), for the breakdowns; these are"
  echo "not to be divided by one another, having been taken minutes apart."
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
