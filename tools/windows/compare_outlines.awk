# Compares two outline files written by run_cases (one line a case,
# "name n x,y ..."): the first is the reference, the second the one under test.
#   awk -f compare_outlines.awk REFERENCE CANDIDATE
# Prints every case that differs or is missing, then a summary line, and exits
# non-zero unless both files hold the same cases with identical outlines.
FNR == 1 { file = (FILENAME == ARGV[1] && !seen++) ? 1 : 2 }  # an empty file has no FNR 1
file == 1 { reference[$1] = $0; order[++count] = $1; next }
file == 2 {
  if (!($1 in reference)) { print "extra case in candidate: " $1; extra++; next }
  candidate[$1] = $0
}
END {
  for (i = 1; i <= count; i++) {
    name = order[i]
    if (!(name in candidate)) { print "missing in candidate: " name; missing++ }
    else if (candidate[name] == reference[name]) same++
    else {
      split(reference[name], r, " "); split(candidate[name], c, " ")
      print "differs: " name " (reference " r[2] " points, candidate " c[2] " points)"
      different++
    }
  }
  failed = different + missing + extra
  printf "outlines compared: %d cases, %d identical\n", count, same
  printf "outlines: %d passed, %d failed\n", same, failed
  exit (failed > 0 || count == 0) ? 1 : 0
}
