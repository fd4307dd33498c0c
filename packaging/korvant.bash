# Bash completion for korvant: options, then Keyword files (*.key, *.KEY)
# and other files, then $KEYWORD= words.

_korvant() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # the file of --summary, or - for standard output
  if [ "$prev" = --summary ]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    [ -z "$cur" ] || [ "$cur" = - ] && COMPREPLY+=(-)
    return 0
  fi

  case $cur in
    -*)
      COMPREPLY=($(compgen -W '--help -h --version --check -q --quiet --summary' -- "$cur"))
      return 0
      ;;
    \$* | \\\$* | \'\$* | \"\$*)
      # a keyword word: $NAME= and its value (quoted, so that the shell
      # leaves the $ alone)
      local lead=${cur%%\$*} name=${cur#*\$} keyword
      for keyword in INPUT OUTPUT SPINPUT SPOUTPUT LENGTH FACETS FL SE W G SPE LABEL RATING \
                     N T P DO AGAIN IF ELSEIF ELSE ENDIF; do
        case $keyword in
          "${name^^}"*) COMPREPLY+=("$lead\$$keyword=") ;;
        esac
      done
      [ "$lead" = '' ] && COMPREPLY=("${COMPREPLY[@]/#/\\}")
      compopt -o nospace 2>/dev/null
      return 0
      ;;
  esac

  # Is a Keyword file named already? (the first word that is no option,
  # no keyword line and no file of --summary)
  local i word named=
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [ "${COMP_WORDS[i - 1]}" = --summary ]; then continue; fi
    case $word in
      -* | *=* | *,*) ;;
      *) named=yes; break ;;
    esac
  done

  local IFS=$'\n' f
  if [ -z "$named" ]; then
    for f in $(compgen -f -- "$cur"); do
      if [ -d "$f" ]; then
        COMPREPLY+=("$f/")
      else
        case $f in *.key | *.KEY) COMPREPLY+=("$f") ;; esac
      fi
    done
    compopt -o nospace 2>/dev/null
    [ ${#COMPREPLY[@]} -gt 0 ] || COMPREPLY=($(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
  return 0
}
complete -F _korvant korvant
