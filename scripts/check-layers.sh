#!/usr/bin/env bash
# Keeps the layers one-way: fails with the file, the line and the include when code below the windows includes a
# window, or a lower layer includes a higher one. Run by test.sh; `scripts/check-layers.sh [source-root]`.
#
#   platform/ (without ui/)  includes nothing of platform/ui/, resources/, core/ or above
#   resources/               includes of platform/ui/ only the plain type headers its tables are written in
#   platform/ui/             includes no resource data (only the lookups), nothing of core/ or above
#   core/                    includes no window code (platform/ui/, app/, mainwnd/, window folders) and no logic
#   logic                    (volume/, detection/, database/store/, screens/<s>/model/, report/model/,
#                            export/formats/) includes no window code
#   app/                     includes nothing of mainwnd/ (the main window sits above the application object)
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2

LOGIC='^(volume/|detection/|database/store/|screens/[^/]+/model/|report/model/|export/formats/)'
RESOURCE_DATA='^resources/(StringTableData|DialogTemplates|Menus|BitmapData)\.h$'
RESOURCE_TYPES='^platform/ui/(ResourceTypes|UiConstants)\.h$'

failures=0
fail() {
    echo "$1: includes \"$2\": $3"
    failures=$((failures + 1))
}

# Paths of the window layer: platform/ui/, app/, mainwnd/, uikit/ and the window folders of the subsystems (a screen's
# files outside its model/ folder, database/ui/, report/designer/, export/ui/).
is_window() {
    [[ "$1" =~ ^(platform/ui|app|mainwnd|uikit|database/ui|report/designer|export/ui)/ ]] && return 0
    [[ "$1" =~ ^screens/ && ! "$1" =~ ^screens/[^/]+/model/ ]]
}

while IFS= read -r file; do
    while IFS= read -r hit; do
        line="${hit%%:*}"
        # The first quoted name of the line, taken by the shell itself: a program started per include made the
        # check take most of a minute.
        [[ "${hit#*:}" =~ \"([^\"]+)\" ]] || continue
        inc="${BASH_REMATCH[1]}"
        where="$file:$line"
        case "$file" in
        platform/ui/*)
            if [[ "$inc" =~ $RESOURCE_DATA ]]; then fail "$where" "$inc" "platform/ includes no resource data"; fi
            if [[ "$inc" =~ ^(core|app|mainwnd|volume|detection|database|screens|report|export|uikit)/ ]]; then
                fail "$where" "$inc" "platform/ includes nothing above it"
            fi
            ;;
        platform/*)
            if [[ "$inc" =~ ^(platform/ui|resources|core|app|mainwnd|volume|detection|database|screens|report|export|uikit)/ ]]; then
                fail "$where" "$inc" "platform/ outside platform/ui/ includes nothing above it"
            fi
            ;;
        resources/*)
            if [[ "$inc" =~ ^platform/ui/ && ! "$inc" =~ $RESOURCE_TYPES ]]; then
                fail "$where" "$inc" "resources/ is data below the windows"
            fi
            if [[ "$inc" =~ ^(core|app|mainwnd|volume|detection|database|screens|report|export|uikit)/ ]]; then
                fail "$where" "$inc" "resources/ includes nothing above it"
            fi
            ;;
        core/*)
            if is_window "$inc"; then fail "$where" "$inc" "core/ includes no window code"; fi
            if [[ "$inc" =~ $LOGIC ]]; then fail "$where" "$inc" "core/ includes nothing of the logic above it"; fi
            ;;
        app/*)
            if [[ "$inc" =~ ^mainwnd/ ]]; then fail "$where" "$inc" "app/ includes nothing of mainwnd/"; fi
            ;;
        esac
        if [[ "$file" =~ $LOGIC ]] && is_window "$inc"; then
            fail "$where" "$inc" "logic includes no window code"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find platform resources core volume detection database screens report export app -type f \
             \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null | sort)

if [ "$failures" -ne 0 ]; then
    echo "check-layers: $failures forbidden include(s)"
    exit 1
fi
echo "check-layers: the layers are one-way"
