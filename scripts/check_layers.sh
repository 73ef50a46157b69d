#!/usr/bin/env bash
# Checks what every source file under <root>/src includes against the layout:
#
#   crypto    <- protocol <- commands <- service
#   crypto    <- reader   <- card     <- commands
#   reader also holds its log lines to the service's rate (protocol/log_limit.hpp), nothing else of protocol
#   sim: crypto and the device seam (reader/bus) only; its main.cpp also starts the service
#
# and within that:
#   - each folder includes only the libraries it has a use for (standard and POSIX headers always);
#   - inside src/reader, no sub-folder includes one above it;
#   - src/card sees of the reader only its interfaces;
#   - no two modules (a header with its .cpp, and a pimpl's <name>_impl files with <name>'s) include
#     each other, directly or round a loop.
#
# Prints one line per fault and exits 1 when there is any.
# Usage: check_layers.sh [project root]   (default: the folder above this script)
set -euo pipefail

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# ---- The layout -----------------------------------------------------------------------------------

# Folder under src -> the include prefixes its files may use.
declare -A project_prefixes=(
    [crypto]="crypto/"
    [protocol]="crypto/ protocol/"
    [reader]="crypto/ reader/ protocol/log_limit.hpp"
    [card]="crypto/ reader/ card/"
    [commands]="crypto/ protocol/ reader/ card/ commands/"
    [service]="crypto/ protocol/ reader/ card/ commands/ service/"
    [sim]="crypto/ reader/bus/ sim/"
)
# Single files with more to see than their folder: the simulator's main starts the service on the
# simulator's own device bus.
declare -A file_extra=(
    [src/sim/main.cpp]="service/service_main.hpp reader/current_device_bus.hpp"
)

# Library headers by group, as patterns on the name between < >.
declare -A group_headers=(
    [JSON]="nlohmann/*"
    [logging]="spdlog/* fmt/*"
    [devices]="hidapi* libusb* PCSC/* winscard.h pcsclite.h"
    [Beast/Asio]="boost/asio* boost/beast*"
    [OpenSSL]="openssl/*"
)
# Folder, or reader sub-folder, -> the library groups its files may include. The reader has neither
# JSON nor a logging library (its lines go through reader/base/reader_log.hpp, onto the service's
# log), with one exception: the device trace, whose file is JSON lines, builds them with the JSON
# library. The device libraries are called where the seams to them are, the system bus and PC/SC.
# Beast and Asio stay in src/service, behind the front end's pimpl.
declare -A library_groups=(
    [crypto]="OpenSSL"
    [protocol]="JSON logging"
    [reader]=""
    [reader/bus]="devices"
    [reader/pcsc]="devices"
    [reader/trace]="JSON"
    [card]=""
    [commands]="JSON"
    [service]="JSON logging Beast/Asio OpenSSL"
    [sim]="JSON logging OpenSSL"
)
# Headers of the C and C++ standard libraries, POSIX and Linux: names without a folder that no group
# claims, and names in these folders.
system_folders="sys/ net/ netinet/ arpa/ linux/"

# The sub-folders of src/reader from the bottom up: a file never includes one of a folder above its
# own. "top" stands for the files directly in src/reader.
#   base       what every level shares: reader types, USB ids, the log, device-file access, device loss
#   frame      frames built and checked, pure functions over bytes
#   serial     termios ports and the list of them
#   pcsc       the seam to pcscd and the reader over it; the bus hands the seam out
#   bus        the device seam and the machine's bus
#   device     handles over the bus: HID, raw USB, CH340, serial port
#   trace      the device trace, wrapped round the bus and its devices
#   transport  a reader kind's frames over its device
#   survey     what is plugged in, for the devices page
#   watch      the machine's device events and pcscd's reader list, followed
#   driver     a frame family's commands over its transport
#   top        RfReader, the port search, the process-wide bus
reader_order=(base frame serial pcsc bus device trace transport survey watch driver top)

# What src/card may include of the reader: the interfaces a card talks to, not the code behind them.
reader_interface=(
    reader/irf_reader.hpp
    reader/driver/rf_mode.hpp
    reader/driver/family_driver.hpp
    reader/driver/type_a_card.hpp
    reader/driver/cascade.hpp
    reader/pcsc/pcsc_card_link.hpp
)

# ---- The checks -----------------------------------------------------------------------------------

status=0
report() {
    echo "$*"
    status=1
}

declare -A reader_level=()
for i in "${!reader_order[@]}"; do
    reader_level[${reader_order[$i]}]=$i
done
declare -A is_interface=()
for header in "${reader_interface[@]}"; do
    is_interface[$header]=1
done

# The reader level of a path under src ("reader/bus/x.hpp" -> bus, "reader/x.hpp" -> top) in `level`.
level_of() {
    local rest="${1#reader/}"
    if [[ "$rest" == */* ]]; then level="${rest%%/*}"; else level=top; fi
}

# Every folder a source file sits in must have its place: a layer, and inside src/reader a level.
check_folders() {
    local file rel layer
    declare -A seen=()
    while IFS= read -r file; do
        rel="${file#src/}"
        layer="${rel%%/*}"
        if [[ -z "${project_prefixes[$layer]+set}" ]]; then
            [[ -n "${seen[$layer]+set}" ]] ||
                report "src/$layer: folder has no place in the layers (add it to scripts/check_layers.sh)"
            seen[$layer]=1
        elif [[ "$layer" == reader ]]; then
            level_of "$rel"
            [[ -n "${reader_level[$level]+set}" || -n "${seen[reader/$level]+set}" ]] ||
                report "src/reader/$level: folder has no place in the reader order (add it to scripts/check_layers.sh)"
            seen[reader/$level]=1
        fi
    done < <(find src -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) | sort)
}

# A project include: a prefix its folder (or the file itself) may use; then the reader's own rules.
check_project_include() {
    local file="$1" line="$2" layer="$3" target="$4" prefix
    for prefix in ${project_prefixes[$layer]} ${file_extra[$file]:-}; do
        if [[ "$target" == "$prefix"* ]]; then
            if [[ "$target" == reader/* ]]; then check_reader_include "$file" "$line" "$layer" "$target"; fi
            return 0
        fi
    done
    report "$file:$line: includes \"$target\"; src/$layer may include only: ${project_prefixes[$layer]}"
}

check_reader_include() {
    local file="$1" line="$2" layer="$3" target="$4" own
    if [[ "$layer" == card && -z "${is_interface[$target]+set}" ]]; then
        report "$file:$line: includes \"$target\", which is no interface of the reader (reader_interface in" \
            "scripts/check_layers.sh)"
    elif [[ "$layer" == reader ]]; then
        level_of "${file#src/}"
        own="$level"
        level_of "$target"
        # Unknown levels are reported once, by check_folders.
        [[ -n "${reader_level[$own]+set}" && -n "${reader_level[$level]+set}" ]] || return 0
        if ((reader_level[$level] > reader_level[$own])); then
            report "$file:$line: includes \"$target\" from a level above its own (reader: $own < $level)"
        fi
    fi
}

# The library group of a header in `group`; empty for standard and POSIX headers, "?" for others.
group_of() {
    local header="$1" name pattern folder
    for name in "${!group_headers[@]}"; do
        for pattern in ${group_headers[$name]}; do
            # shellcheck disable=SC2053  # the pattern is a pattern
            if [[ "$header" == $pattern ]]; then
                group="$name"
                return
            fi
        done
    done
    group=""
    [[ "$header" == */* ]] || return 0
    for folder in $system_folders; do
        if [[ "$header" == "$folder"* ]]; then return 0; fi
    done
    group="?"
}

check_library_include() {
    local file="$1" line="$2" layer="$3" header="$4" key allowed
    group_of "$header"
    [[ -n "$group" ]] || return 0
    if [[ "$group" == "?" ]]; then
        report "$file:$line: includes <$header>, of no library the layers know (add its group to scripts/check_layers.sh)"
        return
    fi
    key="$layer"
    if [[ "$layer" == reader ]]; then
        level_of "${file#src/}"
        [[ -z "${library_groups[reader/$level]+set}" ]] || key="reader/$level"
    fi
    allowed="${library_groups[$key]}"
    if [[ -z "$allowed" ]]; then
        report "$file:$line: includes <$header> ($group); src/$key may include no library header"
    elif [[ " $allowed " != *" $group "* ]]; then
        report "$file:$line: includes <$header> ($group); src/$key may include of the libraries only: $allowed"
    fi
}

# Every include line of the tree, sorted by file and line; the project ones also make the module
# graph that check_loops reads.
module_edges=()
check_includes() {
    local entry file rest line text rel layer target source_module target_module
    while IFS= read -r entry; do
        file="${entry%%:*}"
        rest="${entry#*:}"
        line="${rest%%:*}"
        text="${rest#*:}"
        rel="${file#src/}"
        layer="${rel%%/*}"
        [[ -n "${project_prefixes[$layer]+set}" ]] || continue
        [[ "$text" =~ include[[:space:]]*([\"\<])([^\"\>]+) ]] || continue
        target="${BASH_REMATCH[2]}"
        if [[ "${BASH_REMATCH[1]}" == '"' ]]; then
            check_project_include "$file" "$line" "$layer" "$target"
            # A pimpl's <name>_impl files belong to the module <name>.
            source_module="${rel%.*}"
            source_module="${source_module%_impl}"
            target_module="${target%.*}"
            target_module="${target_module%_impl}"
            [[ "$source_module" == "$target_module" ]] || module_edges+=("$source_module $target_module")
        else
            check_library_include "$file" "$line" "$layer" "$target"
        fi
    done < <(grep -rn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' \
                 --include='*.cpp' --include='*.hpp' --include='*.h' src | sort -t: -k1,1 -k2,2n || true)
}

# Modules that include each other round a loop; tsort names each loop it breaks, in include order.
check_loops() {
    local loops="" entry members=()
    ((${#module_edges[@]})) || return 0
    loops="$(printf '%s\n' "${module_edges[@]}" | sort -u | tsort 2>&1 >/dev/null || true)"
    while IFS= read -r entry; do
        entry="${entry#tsort: }"
        if [[ "$entry" == *"input contains a loop"* || -z "$entry" ]]; then
            flush_loop "${members[@]}"
            members=()
        else
            members+=("src/$entry")
        fi
    done <<<"$loops"
    flush_loop "${members[@]}"
}

flush_loop() {
    (($#)) || return 0
    local path="" member
    for member in "$@"; do
        path+="$member -> "
    done
    report "${path}$1: modules include each other in a loop"
}

check_folders
check_includes
check_loops
exit $status
