# fish completion for album(1): commands, options, option values, album
# files and the category names of the album being completed.

set -l album_commands new info ls add-category rm-category add rm mv cp sort-pictures \
    caption batch sort rename move find next merge relocate check duplicates print serve versions diff restore \
    undo help

# The words after the command that are neither options nor their values.
function __album_arguments
    set -l takes --wait --before --to --by -k --keywords --from --redirect --search -o \
        --output --paper --category --grid --per-page --label --max-pixels --port \
        --save-delay --taken --title --heading --foot
    set -l words (commandline -opc)
    set -e words[1]
    set -e words[1]
    set -l skip 0
    for w in $words
        if test $skip = 1
            set skip 0
        else if string match -q -- '--*=*' $w
        else if string match -q -- '-*' $w
            contains -- $w $takes; and set skip 1
        else
            echo $w
        end
    end
end

# Whether the next positional argument is the Nth (from 1).
function __album_argument_is -a n
    test (count (__album_arguments)) -eq (math $n - 1)
end

function __album_categories
    set -l file (__album_arguments)[1]
    test -n "$file"; and test -f "$file"; or return
    album ls --names --wait 0 -- $file 2>/dev/null
end

function __album_files
    set -l token (commandline -ct)
    for f in $token*
        if test -d $f
            echo $f/
        else if string match -qi -- '*.alb' $f
            echo $f
        end
    end
end

complete -c album -f
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -l help -s h -d 'show the help'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -l version -d 'show the version'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a new -d 'create an empty album file'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a info -d 'show the header, access and counts of an album'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a ls -d 'list the categories, or the pictures of one category'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a add-category -d 'add a category'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a rm-category -d 'remove a category and its pictures'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a add -d 'add picture files or folders of pictures to a category'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a rm -d 'remove pictures from a category'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a mv -d 'move pictures to another category'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a cp -d 'copy pictures to another category'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a sort-pictures -d 'put the pictures of a category in order'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a caption -d 'set the caption (and keywords) of a picture'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a batch -d 'apply many edits, one a line, with one save'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a sort -d 'put the categories in alphabetical order'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a rename -d 'give a category another name'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a move -d 'move a category before another, or to the end'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a find -d 'list every picture that matches a text'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a next -d 'show the next picture that matches a text'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a merge -d 'merge albums into a target album'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a relocate -d 'rewrite the stored picture paths under a folder'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a check -d 'list the pictures whose files are missing'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a duplicates -d 'list the pictures that hold the same content under different paths'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a print -d 'print an album into a PDF file'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a serve -d 'show and edit an album in a web browser'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a versions -d 'list the earlier versions kept of an album'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a diff -d 'say what changed since an earlier version'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a restore -d 'make an earlier version the album again'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a undo -d 'undo the last edit of an album'
complete -c album -n "not __fish_seen_subcommand_from $album_commands" -a help -d 'show the help of a command'

# The album file first, for every command; merge takes only albums.
complete -c album -n "__fish_seen_subcommand_from $album_commands; and not __fish_seen_subcommand_from help; and __album_argument_is 1" -a '(__album_files)'
complete -c album -n "__fish_seen_subcommand_from merge" -a '(__album_files)'
complete -c album -n "__fish_seen_subcommand_from help; and __album_argument_is 1" -a "$album_commands"
# The category, second, where a command takes one.
complete -c album -n "__fish_seen_subcommand_from ls rm-category add rm mv cp sort-pictures caption rename move; and __album_argument_is 2" -a '(__album_categories)'
# Paths after them.
complete -c album -n "__fish_seen_subcommand_from add; and not __album_argument_is 1; and not __album_argument_is 2" -F
complete -c album -n "__fish_seen_subcommand_from relocate; and not __album_argument_is 1" -F
complete -c album -n "__fish_seen_subcommand_from batch; and __album_argument_is 2" -F

complete -c album -n "__fish_seen_subcommand_from $album_commands; and not __fish_seen_subcommand_from help" -s h -l help -d 'show the help of the command'
complete -c album -n "__fish_seen_subcommand_from info ls add-category rm-category add rm mv cp sort-pictures caption batch sort rename move find next merge relocate check duplicates print serve diff restore undo" -l wait -x -d 'wait up to SECONDS for an album another holds'
complete -c album -n "__fish_seen_subcommand_from info ls find next check duplicates versions diff" -l json -d 'write the result as JSON'
complete -c album -n "__fish_seen_subcommand_from ls" -s l -l long -d 'also the date taken and size of each picture'
complete -c album -n "__fish_seen_subcommand_from ls" -l names -d 'only the category names, one a line'
complete -c album -n "__fish_seen_subcommand_from add-category move" -l before -x -a '(__album_categories)' -d 'the category it goes before'
complete -c album -n "__fish_seen_subcommand_from move" -l to-end -d 'make it the last category'
complete -c album -n "__fish_seen_subcommand_from add" -s r -l recursive -d 'look into the folders of folders too'
complete -c album -n "__fish_seen_subcommand_from add" -l no-metadata -d 'leave captions and keywords empty'
complete -c album -n "__fish_seen_subcommand_from add" -l keep-duplicates -d 'add files whose content the category holds under another path'
complete -c album -n "__fish_seen_subcommand_from add" -s v -l verbose -d 'name each picture left out'
complete -c album -n "__fish_seen_subcommand_from add" -s q -l quiet -d 'print nothing but errors'
complete -c album -n "__fish_seen_subcommand_from rm" -l missing -d 'also remove the pictures whose files are gone'
complete -c album -n "__fish_seen_subcommand_from mv cp" -l to -x -a '(__album_categories)' -d 'the category they go to'
complete -c album -n "__fish_seen_subcommand_from sort-pictures" -l by -x -a 'name path caption date' -d 'the order'
complete -c album -n "__fish_seen_subcommand_from caption" -s k -l keywords -x -d 'the keywords'
complete -c album -n "__fish_seen_subcommand_from find" -l taken -x -d 'only pictures taken in FROM..TO'
complete -c album -n "__fish_seen_subcommand_from find" -l keep -d 'save the matches as the tab "Found"'
complete -c album -n "__fish_seen_subcommand_from find" -l replace-found -d 'with --keep: replace any tab "Found"'
complete -c album -n "__fish_seen_subcommand_from next" -l from -x -a '(__album_categories)' -d 'CATEGORY or CATEGORY/PICTURE to search after'
complete -c album -n "__fish_seen_subcommand_from merge" -l redirect -x -a '(__fish_complete_directories)' -d 'where the sources\' pictures are now'
complete -c album -n "__fish_seen_subcommand_from relocate" -l picture -d 'OLD is one picture\'s path'
complete -c album -n "__fish_seen_subcommand_from check" -l search -x -a '(__fish_complete_directories)' -d 'look for the missing files below this folder'
complete -c album -n "__fish_seen_subcommand_from check" -l fix -d 'point the album at the files found'
complete -c album -n "__fish_seen_subcommand_from check" -l fingerprint -d 'take the fingerprints of the pictures that have none'
complete -c album -n "__fish_seen_subcommand_from print" -s o -l output -r -F -d 'the PDF file to write'
complete -c album -n "__fish_seen_subcommand_from print" -l paper -x -a 'a4 letter' -d 'the paper'
complete -c album -n "__fish_seen_subcommand_from print" -l no-contents -d 'leave out the contents page'
complete -c album -n "__fish_seen_subcommand_from print" -l category -x -a '(__album_categories)' -d 'print only this category'
complete -c album -n "__fish_seen_subcommand_from print" -l grid -x -d 'pictures a page as COLSxROWS'
complete -c album -n "__fish_seen_subcommand_from print" -l per-page -x -d 'pictures a page'
complete -c album -n "__fish_seen_subcommand_from print" -l label -x -a '(__fish_complete_list , "printf \'%s\n\' caption keywords date path")' -d 'what prints under each picture'
complete -c album -n "__fish_seen_subcommand_from print" -l max-pixels -x -d 'pictures of more pixels print as placeholders'
complete -c album -n "__fish_seen_subcommand_from print" -l strict -d 'exit with 1 when a picture prints as a placeholder'
complete -c album -n "__fish_seen_subcommand_from print" -l title -x -d 'the contents page title'
complete -c album -n "__fish_seen_subcommand_from print" -l heading -x -d 'each category page heading, {category} for its name'
complete -c album -n "__fish_seen_subcommand_from print" -l foot -x -d 'the foot line of every page, {date} for the date'
complete -c album -n "__fish_seen_subcommand_from serve" -l port -x -d 'the port on 127.0.0.1'
complete -c album -n "__fish_seen_subcommand_from serve" -l open -d 'open the address in the browser'
complete -c album -n "__fish_seen_subcommand_from serve" -l save-delay -x -d 'milliseconds an edit waits before it is saved'
