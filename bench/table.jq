# Turns the JSON output of the benchmark programs (slurped: jq -s) into the
# table bench/run.sh prints.

# ---- formatting ----
def pad(n): tostring | if length < n then (" " * (n - length)) + . else . end;
def rpad(n): tostring | if length < n then . + (" " * (n - length)) else . end;
# Three significant digits, no exponent.
def sig:
  if . == null then "-"
  elif . >= 100 then (round | tostring)
  elif . >= 10 then ((. * 10 | round) / 10 | tostring)
  elif . >= 1 then ((. * 100 | round) / 100 | tostring)
  else ((. * 1000 | round) / 1000 | tostring) end;
# A time given in milliseconds.
def ms:
  if . == null then "-"
  elif . >= 1000 then "\(. / 1000 | sig) s"
  elif . >= 1 then "\(sig) ms"
  elif . >= 0.001 then "\(. * 1000 | sig) us"
  else "\(. * 1e6 | sig) ns" end;
def count:
  if . == null then "-"
  elif . >= 1000000 and (. % 1000000) == 0 then "\(. / 1000000)M"
  elif . >= 1000 and (. % 1000) == 0 then "\(. / 1000)k"
  else tostring end;
def factor: if . == null then "-" else "\(sig)x" end;

# ---- the measurements ----
def toMs: if .time_unit == "ns" then .real_time / 1e6
  elif .time_unit == "us" then .real_time / 1e3
  elif .time_unit == "s" then .real_time * 1e3
  else .real_time end;

# Every run as {base, size, ms, c (the whole entry, counters included)}.
# A run repeated counts by its fastest repetition (its median when no
# fastest was reported).
def runs:
  [.[].benchmarks[]]
  | map(select(.error_occurred != true))
  | group_by("\(.run_name // .name)#\(.pictures // "")")
  | map((map(select(.run_type == "aggregate" and .aggregate_name == "min")) | first)
        // (map(select(.run_type == "aggregate" and .aggregate_name == "median")) | first)
        // (map(select(.run_type == "iteration")) | first))
  | map(select(. != null))
  | map(
      (.run_name // .name) as $name
      | ($name | split("/") | map(select(test("^(real_time|manual_time|iterations:[0-9]+|repeats:[0-9]+)$") | not))) as $parts
      | if ($parts | length) > 1 and ($parts[-1] | test("^[0-9]+$"))
        then {base: ($parts[:-1] | join("/")), size: ($parts[-1] | tonumber)}
        else {base: ($parts | join("/")), size: .pictures} end
      + {ms: toMs, c: .});

# The table's rows: the benchmark, what its per-item time counts, and the
# reference beside it (another benchmark at the same size, or a counter of
# the same run).
def rows: [
  {op: "open (initialize)", bm: "BM_OpenAlbum", ref: "BM_Cat", refName: "cat FILE >/dev/null", check: true, limit: 1.5},
  {op: "first open + text, new process", bm: "BM_OpenAlbumFirst", ref: "BM_Cat", refName: "cat FILE >/dev/null"},
  {op: "album ls --names FILE", bm: "BM_LsNames", ref: "BM_Cat", refName: "cat FILE >/dev/null"},
  {op: "save", bm: "BM_SaveAlbum", refCounter: "plain_ms", refName: "write+fsync+rename", check: true, limit: 1.3},
  {op: "save, texts read from old file", bm: "BM_SaveAlbumTextsInFile", refCounter: "plain_ms", refName: "write+fsync+rename"},
  {op: "addItem, import one by one", bm: "BM_ImportPictures"},
  {op: "addItem, same folder twice", bm: "BM_ImportFolderTwice", per: "pictures"},
  {op: "removePictures, every other one", bm: "BM_RemoveHalf"},
  {op: "move every other picture", bm: "BM_MoveHalf"},
  {op: "findAll \"cat\" (1 in 15)", bm: "BM_FindAll/cat", ref: "BM_Grep/cat", refName: "grep -c -i -F cat", check: true, limit: 2},
  {op: "findAll \"zebra\" (none)", bm: "BM_FindAll/zebra", ref: "BM_Grep/zebra", refName: "grep -c -i -F zebra", check: true, limit: 2},
  {op: "findAll, first after open", bm: "BM_FindAllFirst/cat", ref: "BM_Grep/cat", refName: "grep -c -i -F cat"},
  {op: "findNext, no match (all)", bm: "BM_FindNextNoMatch/zebra", ref: "BM_Grep/zebra", refName: "grep -c -i -F zebra"},
  {op: "findNext, one step", bm: "BM_FindNextStep/cat", per: "one", unit: "step"},
  {op: "merge, matching category", bm: "BM_MergeAlbums"},
  {op: "MERGEALBUMS, files", bm: "BM_MergeAlbumFiles"},
  {op: "alphabetize, 10^4 categories", bm: "BM_AlphabetizeAlbum"},
  {op: "alphabetize, by categories", bm: "BM_Alphabetize", per: "size", unit: "cat"},
  {op: "check --search, 1 in 10 missing", bm: "BM_CheckSearch", ref: "BM_FindTypeF", refName: "find -type f | wc -l", per: "size", unit: "file"},
  {op: "tree walk alone", bm: "BM_WalkTree", ref: "BM_FindTypeF", refName: "find -type f | wc -l", per: "size", unit: "file"},
  {op: "print to PDF (12 MP JPEGs)", bm: "BM_AlbumPrintToPdf", ref: "BM_MontagePerPage", refName: "montage per page+pdfunite"},
  {op: "print decoder, 660x495 cells", bm: "BM_PrintDecoderAtCell", ref: "BM_Vipsthumbnail", refName: "vipsthumbnail 660x495"},
  {op: "serve thumbnails, cold cache", bm: "BM_ServeThumbnailCache", ref: "BM_PrintDecoderAt128", refName: "print decoder, 128 px"}
];

# How many items the per-item time is over.
def items($row; $r):
  if $row.per == "one" then 1
  elif $row.per == "size" then $r.size
  else ($r.c.pictures // $r.size) end;

def line($cells; $widths):
  [range(0; $cells | length) as $i
   | if $i == 0 then ($cells[$i] | rpad($widths[$i])) else ($cells[$i] | pad($widths[$i])) end]
  | join("  ");

runs as $runs
| [32, 8, 9, 11, 7, 26, 9, 7] as $w
| ($runs | map({key: "\(.base)@\(.size)", value: .}) | from_entries) as $at
| [rows[] as $row
   | ($runs | map(select(.base == $row.bm)) | sort_by(.size)) as $mine
   | range(0; $mine | length) as $i
   | $mine[$i] as $r
   | (if $i > 0 then $r.ms / $mine[$i - 1].ms else null end) as $growth
   | (if $row.ref then $at["\($row.ref)@\($r.size)"].ms
      elif $row.refCounter then $r.c[$row.refCounter] else null end) as $refMs
   | {row: $row, first: ($i == 0), size: $r.size, ms: $r.ms,
      perItemMs: ($r.ms / items($row; $r)), growth: $growth, refMs: $refMs,
      ratio: (if $refMs != null and $refMs > 0 then $r.ms / $refMs else null end),
      prevSize: (if $i > 0 then $mine[$i - 1].size else null end), c: $r.c,
      refC: (if $row.ref then $at["\($row.ref)@\($r.size)"].c else null end)}] as $table
| (
  line(["operation", "size", "time", "per item", "growth", "reference", "ref time", "ratio"]; $w),
  line(["---------", "----", "----", "--------", "------", "---------", "--------", "-----"]; $w),
  ($table[] | line([
      (if .first then .row.op else "" end),
      (.size | count),
      (.ms | ms),
      "\(.perItemMs | ms)/\(.row.unit // "pic")",
      (.growth | factor),
      (if .refMs != null then .row.refName else "" end),
      (.refMs | ms),
      (.ratio | factor)]; $w)),
  "",
  "Printing and its reference, each in a child process of its own (peak = largest resident size):",
  ($runs | map(select(.base | test("^BM_(AlbumPrintToPdf|Montage|Vipsthumbnail|PrintDecoder|ServeThumbnail)"))) | sort_by(.base, .size)[]
   | "  \(.base | ltrimstr("BM_") | rpad(20)) \(.size | tostring | pad(5)) pictures  \(.ms | ms | pad(8))  peak \(.c.peak_MiB | sig | pad(6)) MiB  PDF \(.c.pdf_MiB | sig | pad(6)) MiB\(if .c.failed == 1 then "  FAILED (ImageMagick's resource limits)" else "" end)"),
  "",
  "Pictures costlier to decode than their pixels, twelve at a time (peak = largest resident size; small-jpeg: the libraries' fixed share):",
  ($runs | map(select(.base | test("^BM_(PrintTwelve|ServeThumbnailsOfTwelve)$"))) | sort_by(.base, .size)[]
   | "  \(.base | ltrimstr("BM_") | rpad(24)) \(.c.label | rpad(17)) \(.ms | ms | pad(8))  peak \(.c.peak_MiB | sig | pad(6)) MiB  placeholders \(.c.placeholders)"),
  "",
  "Reading picture metadata (exiv2; processes: as album add reads, threads: threads only) beside cat of the same files:",
  ($runs | map(select(.base | test("^BM_(ReadMetadata|CatPictures)")))
   | map(. + {n: (.base | capture("pictures:(?<n>[0-9]+)").n | tonumber)}) as $m
   | $m | map(select(.base | test("^BM_ReadMetadata"))) | sort_by(.n, .base)[]
   | . as $r
   | ($m | map(select(.n == $r.n and (.base | test("^BM_CatPictures")))) | first) as $cat
   | "  \(.n | count | pad(5)) pictures  \(if (.base | test("tagged:1")) then "tagged  " else "untagged" end)  \(if (.base | test("^BM_ReadMetadataThreads")) then "threads  " else "processes" end)  \(.ms | ms | pad(8))  cat \($cat.ms | ms | pad(8))  \(if $cat != null then (.ms / $cat.ms | factor) else "-" end)"),
  ($runs | map(select(.base | test("^BM_ReadHostileXmp")))[]
   | "  one PNG whose XMP declares \(.base | capture("namespaces:(?<n>[0-9]+)").n | pad(6)) namespaces  \(.ms | ms | pad(8))  \(if .c.refused == 1 then "refused unparsed" else "parsed" end)"),
  "",
  "Memory of an opened album (largest resident size of album info FILE, less the same on an empty album):",
  ($runs | map(select(.base == "BM_OpenAlbumMemory")) | sort_by(.size)[]
   | "  \(.size | count | pad(5)) pictures  file \(.c.file_MB | sig | pad(6)) MB  album \(.c.album_MB | sig | pad(6)) MB  \(.c.album_MB / .c.file_MB | factor | pad(6)) the file  (program alone \(.c.base_MB | sig) MB)"),
  "",
  "Checks:",
  ($runs | map(select(.base | test("^BM_(PrintTwelve|ServeThumbnailsOfTwelve)$"))) | group_by(.base)[]
   | (map(select(.c.label == "small-jpeg")) | first) as $fixed
   | map(select(.c.label != "small-jpeg"))[]
   | select($fixed != null)
   | "  \(if .c.peak_MiB <= 48 + $fixed.c.peak_MiB then "ok  " else "MISS" end) \(.base | ltrimstr("BM_")) \(.c.label): peak \(.c.peak_MiB | sig) MiB (at most the 48 MiB decoding budget and the \($fixed.c.peak_MiB | sig) MiB of small-jpeg)"),
  ($table | map(select(.size == 1000000 and .prevSize == 100000 and .growth != null))[]
   | "  \(if .growth < 11 then "ok  " else "MISS" end) \(.row.op): growth from 10^5 to 10^6 is \(.growth | factor) (must stay below 11)"),
  ($table | map(select(.prevSize != null and .prevSize >= 1000000 and .growth != null))[]
   | "  \(if .growth < 1.1 * (.size / .prevSize) then "ok  " else "MISS" end) \(.row.op): growth from \(.prevSize | count) to \(.size | count) is \(.growth | factor) (must stay below \(1.1 * (.size / .prevSize) | sig))"),
  ($table | map(select(.row.bm == "BM_Alphabetize" and .growth != null))[]
   | ((.size * (.size | log)) / (.prevSize * (.prevSize | log))) as $nlogn
   | "  \(if .growth <= 1.3 * $nlogn then "ok  " else "MISS" end) \(.row.op): growth from \(.prevSize | count) to \(.size | count) categories is \(.growth | factor) (n log n: \($nlogn | sig); at most 1.3 times that)"),
  ($table | map(select(.row.bm == "BM_AlbumPrintToPdf" and .growth != null))[]
   | "  \(if .growth < 1.5 * (.size / .prevSize) then "ok  " else "MISS" end) \(.row.op): growth from \(.prevSize) to \(.size) pictures is \(.growth | factor) (linear: \(.size / .prevSize | sig))"),
  ($table | map(select(.size == 1000000 and .ratio != null and .row.check))[]
   | (.row.limit // 3) as $limit
   | "  \(if .ratio <= $limit then "ok  " else "MISS" end) \(.row.op) of 10^6 pictures: \(.ratio | factor) the time of \(.row.refName) (at most \($limit)x)"),
  ($runs | map(select(.base | test("^BM_ReadMetadata/pictures:100000/tagged:1"))) | first // empty
   | . as $r | ($runs | map(select(.base | test("^BM_CatPictures/pictures:100000"))) | first) as $cat
   | select($cat != null)
   | "  \(if $r.ms <= 3 * $cat.ms then "ok  " else "MISS" end) metadata of 10^5 tagged pictures: \($r.ms / $cat.ms | factor) the time of cat (at most 3x)"),
  ($runs | map(select(.base == "BM_OpenAlbumMemory" and .size == 1000000))[]
   | "  \(if .c.album_MB <= 2 * .c.file_MB then "ok  " else "MISS" end) memory of an opened album of 10^6 pictures: \(.c.album_MB | sig) MB for a file of \(.c.file_MB | sig) MB (aim: at most 2x)"),
  ($table | map(select(.row.bm == "BM_CheckSearch" and .size == 1000000 and .ratio != null))[]
   | "  \(if .ratio <= 2 then "ok  " else "MISS" end) check --search in a tree of \(.size | count) files: \(.ratio | factor) the time of find -type f | wc -l (at most 2x)"),
  ($table | map(select(.row.bm == "BM_CheckSearch" and .growth != null))[]
   | "  \(if .growth < 1.5 * (.size / .prevSize) then "ok  " else "MISS" end) check --search: growth from \(.prevSize | count) to \(.size | count) files is \(.growth | factor) (linear: \(.size / .prevSize | sig))"),
  ($table | map(select(.row.bm == "BM_AlbumPrintToPdf")) | sort_by(.size) | last // empty
   | select(.refMs != null)
   | "  \(if .ratio < 1 then "ok  " else "MISS" end) print of \(.size) pictures: \(.ms | ms) against montage's \(.refMs | ms) (must be faster)",
     "  \(if .c.peak_MiB < .refC.peak_MiB then "ok  " else "MISS" end) print of \(.size) pictures: peak \(.c.peak_MiB | sig) MiB against montage's \(.refC.peak_MiB | sig) MiB (must be less)"),
  (($runs | map(select(.base == "BM_AlbumPrintToPdf")) | sort_by(.size) | last) as $p
   | ($runs | map(select(.base == "BM_Vipsthumbnail" and .size == $p.size)) | first) as $v
   | ($runs | map(select(.base == "BM_AlbumPrintToPdfLarge")) | first) as $l
   | select($p != null)
   | (if $v != null then "  \(if $p.ms <= 1.1 * $v.ms then "ok  " else "MISS" end) print of \($p.size) pictures: \($p.ms | ms) against vipsthumbnail's \($v.ms | ms) (at most 1.1x)" else empty end),
     "  \(if $p.c.peak_MiB <= 80 then "ok  " else "MISS" end) print of \($p.size) pictures: peak \($p.c.peak_MiB | sig) MiB (at most 80 MiB)",
     (if $l != null then "  \(if $l.c.peak_MiB <= 1.1 * $p.c.peak_MiB then "ok  " else "MISS" end) print of \($l.size) pictures: peak \($l.c.peak_MiB | sig) MiB against \($p.c.peak_MiB | sig) MiB for \($p.size) (within 10%)" else empty end)),
  (($runs | map(select(.base == "BM_ServeThumbnailCache")) | sort_by(.size) | last) as $s
   | select($s != null)
   | ($runs | map(select(.base == "BM_PrintDecoderAt128" and .size == $s.size)) | first) as $d
   | select($d != null)
   | "  \(if $s.ms <= 1.1 * $d.ms then "ok  " else "MISS" end) serve's thumbnails of \($s.size) pictures, cold cache: \($s.ms | ms) against the print decoder's \($d.ms | ms) at the same size on \($s.c.threads) threads (at most 1.1x)")
)
