#!/usr/bin/env bash
# scripts/check-layers.sh on small trees: a clean one passes; each forbidden include is reported with its file,
# line and include, and fails the check. Usage: check-layers-test.sh <path of check-layers.sh>
set -uo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
failed=0

put() {   # put <file> <include>...
    local file="$tree/$1"
    shift
    mkdir -p "$(dirname "$file")"
    : >"$file"
    for inc in "$@"; do echo "#include \"$inc\"" >>"$file"; done
}

# Allowed: each layer including what lies below it.
put platform/Files.h "platform/WinTypes.h"
put platform/ui/Menu.cpp "resources/Resources.h" "platform/Files.h"
put resources/Menus.h "platform/ui/ResourceTypes.h"
put core/Data.cpp "resources/StringTable.h" "platform/Files.h"
put volume/Reader.cpp "core/Data.h" "volume/study/StudyInfo.h"
put screens/implant/model/Pane.cpp "volume/Reader.h"
put screens/implant/ImplantView.cpp "screens/implant/model/Pane.h" "platform/ui/Wnd.h" "app/App.h"
put mainwnd/Main.cpp "app/App.h"
put app/App.cpp "volume/Reader.h" "platform/ui/Wnd.h"
if ! out="$("$check" "$tree")"; then
    echo "a clean tree failed: $out"
    failed=1
fi

# Each forbidden include alone is caught.
cases=(
    "volume/Reader.cpp|app/App.h"
    "volume/Reader.cpp|platform/ui/Wnd.h"
    "screens/implant/model/Pane.cpp|screens/implant/ImplantView.h"
    "core/Data.cpp|mainwnd/Main.h"
    "core/Data.cpp|volume/Reader.h"
    "platform/Files.h|core/Data.h"
    "platform/Files.h|resources/StringTable.h"
    "platform/ui/Menu.cpp|resources/Menus.h"
    "resources/Menus.h|platform/ui/DC.h"
    "app/App.cpp|mainwnd/Main.h"
)
for c in "${cases[@]}"; do
    file="${c%%|*}"
    inc="${c#*|}"
    cp "$tree/$file" "$tree/$file.keep"
    echo "#include \"$inc\"" >>"$tree/$file"
    if out="$("$check" "$tree")"; then
        echo "not caught: $file including $inc"
        failed=1
    elif ! grep -q "^$file:[0-9]*: includes \"$inc\"" <<<"$out"; then
        echo "reported without its file and include: $out"
        failed=1
    fi
    mv "$tree/$file.keep" "$tree/$file"
done
exit "$failed"
