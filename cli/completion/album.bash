# bash completion for album(1): commands, options, option values, album
# files and the category names of the album being completed.

# The names of FILE's categories, one a line; nothing when FILE is not an
# album.
_album_categories()
{
    # The word as typed: quotes, backslashes and a leading ~ undone.
    local file
    file=$(dequote "$1")
    __expand_tilde_by_ref file
    [[ -f $file ]] || return 0
    album ls --names --wait 0 -- "$file" 2>/dev/null
}

# COMPREPLY: the categories of FILE that start with WORD, quoted for the
# command line (a name may hold blanks).
_album_complete_categories()
{
    local file=$1 word=$2 name
    COMPREPLY=()
    while IFS= read -r name; do
        [[ $name == "$word"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done < <(_album_categories "$file")
}

_album()
{
    local cur prev words cword split
    _init_completion -s -n : || return

    local commands="${!_album_options[*]} help"

    # The command and the words after it that are no options.
    local i cmd="" args=() skip=""
    for ((i = 1; i < cword; i++)); do
        local w=${words[i]}
        if [[ -n $skip ]]; then
            skip=""
            continue
        fi
        if [[ -z $cmd ]]; then
            [[ $w == -* ]] || cmd=$w
            continue
        fi
        case $w in
            --) ;;
            --*=*) ;;
            -*) [[ " $_album_takes_value " == *" $w "* ]] && skip=1 ;;
            *) args+=("$w") ;;
        esac
    done

    if [[ -z $cmd ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local file=${args[0]-}
    # An option's value, given as the next word or after "=" (which
    # _init_completion -s splits off).
    local option=$prev value=$cur
    if [[ $split != true && " $_album_takes_value " != *" $prev "* ]]; then
        option=""
    fi
    if [[ -n $option ]]; then
        local names
        case $option in
            --by) COMPREPLY=($(compgen -W "name path caption date" -- "$value")) ;;
            --paper) COMPREPLY=($(compgen -W "a4 letter" -- "$value")) ;;
            --label)
                # A comma-separated list: complete its last item.
                local done_part="" item=$value
                if [[ $value == *,* ]]; then
                    done_part=${value%,*},
                    item=${value##*,}
                fi
                COMPREPLY=($(compgen -P "$done_part" -W "caption keywords date path" -- "$item"))
                compopt -o nospace 2>/dev/null
                ;;
            --before | --to | --category | --from) _album_complete_categories "$file" "$value" ;;
            -o | --output) _filedir pdf ;;
            --redirect | --search) _filedir -d ;;
            *) ;;
        esac
        return
    fi

    if [[ $cur == -* ]]; then
        local opts=${_album_options[$cmd]-}
        COMPREPLY=($(compgen -W "-h --help $opts" -- "$cur"))
        return
    fi

    # What the positional argument under the cursor is.
    local n=${#args[@]} kind=""
    case $cmd in
        help) ((n == 0)) && kind=command ;;
        merge) kind=album ;;
        new | info | sort | check | duplicates | print | serve | add-category | versions | diff | restore | undo)
            ((n == 0)) && kind=album ;;
        batch)
            case $n in 0) kind=album ;; 1) kind=path ;; esac ;;
        ls | rm-category | sort-pictures | rename | move | mv | cp | caption | rm)
            case $n in 0) kind=album ;; 1) kind=category ;; esac ;;
        add)
            case $n in 0) kind=album ;; 1) kind=category ;; *) kind=path ;; esac ;;
        relocate)
            case $n in 0) kind=album ;; *) kind=path ;; esac ;;
        find | next) ((n == 0)) && kind=album ;;
    esac
    case $kind in
        command) COMPREPLY=($(compgen -W "${commands/help/}" -- "$cur")) ;;
        album)
            # Album files in any letter case, and folders to go into.
            local IFS=$'\n'
            COMPREPLY=($(compgen -f -X '!*.[aA][lL][bB]' -- "$cur") $(compgen -d -X '@(*/|).*.versions' -- "$cur"))
            compopt -o filenames 2>/dev/null
            ;;
        category) _album_complete_categories "$file" "$cur" ;;
        path) _filedir ;;
    esac
} &&
    complete -F _album album

# Each command's options, besides -h and --help.
declare -gA _album_options=(
    [new]=""
    [info]="--json --wait"
    [ls]="-l --long --names --json --wait"
    [add-category]="--before --wait"
    [rm-category]="--wait"
    [add]="-r --recursive --no-metadata --keep-duplicates -v --verbose -q --quiet --wait"
    [rm]="--missing --wait"
    [mv]="--to --wait"
    [cp]="--to --wait"
    [sort-pictures]="--by --wait"
    [caption]="-k --keywords --wait"
    [batch]="--wait"
    [sort]="--wait"
    [rename]="--wait"
    [move]="--before --to-end --wait"
    [find]="--taken --keep --replace-found --json --wait"
    [next]="--from --json --wait"
    [merge]="--redirect --wait"
    [relocate]="--picture --wait"
    [check]="--search --fix --fingerprint --json --wait"
    [duplicates]="--json --wait"
    [print]="-o --output --paper --no-contents --category --grid --per-page --label --max-pixels --strict --title --heading --foot --wait"
    [serve]="--port --open --save-delay --wait"
    [versions]="--json"
    [diff]="--json --wait"
    [restore]="--wait"
    [undo]="--wait"
)

# The options that take a value as the next word.
_album_takes_value="--wait --before --to --by -k --keywords --from --redirect --search -o
    --output --paper --category --grid --per-page --label --max-pixels --port --save-delay
    --taken --title --heading --foot"
_album_takes_value=$(echo $_album_takes_value)
