# The stanza of a machine-readable copyright file that covers a path, as a
# distributor reads it: the last stanza whose Files patterns match the path
# ("*" any text, "?" one character). Prints its licence, a tab and its whole
# text on one line; nothing when no stanza matches.
# Usage (sourced): copyright_stanza COPYRIGHT-FILE PATH
copyright_stanza() {
  awk -v path="$2" 'BEGIN { RS = "" }
    /^Files: / {
      text = $0; gsub(/\n/, " ", text)
      files = $0; sub(/^Files: /, "", files); sub(/\n[A-Z][A-Za-z-]*:.*/, "", files)
      n = split(files, patterns, /[ \n]+/)
      for (i = 1; i <= n; i++) {
        p = patterns[i]; if (p == "") continue
        gsub(/[.+^$(){}|\[\]\\]/, "\\\\&", p); gsub(/\*/, ".*", p); gsub(/\?/, ".", p)
        if (path ~ ("^" p "$")) {
          match($0, /(^|\n)License: [^\n]*/); l = substr($0, RSTART, RLENGTH)
          sub(/^\n/, "", l); sub(/^License: /, "", l); found = l "\t" text
        }
      }
    }
    END { print found }' "$1"
}
