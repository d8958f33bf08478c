# cmake -DROOT=<checkout> [-DSTAMP=<file>] -P CheckIncludeRules.cmake
#
# Reads every #include "…" of ROOT/src and fails, naming each fault, when
#   - an include names its file relative to the including file ("../" or "./"): every project
#     include names its file from src/ ("core/store/…", "app/ui/…"), so that the include roots
#     of the layers decide what a file may see;
#   - core or platform includes the application;
#   - a folder of src/app includes a folder that is not below it in src/app/layers.cmake (one
#     above it, or another folder of its own level), or the folder has no place there.
# On success it touches STAMP, the build's record that the check passed.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../src/app/layers.cmake")

set(index 0)
foreach(level IN LISTS LUMETRA_APP_LAYERS)
    string(REPLACE " " ";" folders "${level}")
    foreach(folder IN LISTS folders)
        set(level_of_${folder} ${index})
    endforeach()
    math(EXPR index "${index} + 1")
endforeach()

set(include_line "^[ \t]*#[ \t]*include[ \t]*\"")
file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/src/*.h" "${ROOT}/src/*.cpp")
set(faults "")
foreach(file IN LISTS files)
    file(RELATIVE_PATH path "${ROOT}" "${file}")
    set(folder "")
    if(path MATCHES "^src/app/([^/]+)/")
        set(folder "${CMAKE_MATCH_1}")
        if(NOT DEFINED level_of_${folder})
            list(APPEND faults "${path}: src/app/${folder} has no place in src/app/layers.cmake")
            set(folder "")
        endif()
    endif()
    file(STRINGS "${file}" lines REGEX "${include_line}")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line MATCHES "${include_line}\\.\\.?/")
            list(APPEND faults "${path}: ${line} is relative to its folder: name the file from src/")
        elseif(line MATCHES "${include_line}app/([^/\"]+)/")
            set(target "${CMAKE_MATCH_1}")
            if(path MATCHES "^src/(core|platform)/")
                list(APPEND faults "${path}: ${line}: the data core and the platform do not see the application")
            elseif(folder AND NOT target STREQUAL folder)
                if(NOT DEFINED level_of_${target})
                    list(APPEND faults "${path}: ${line}: app/${target} has no place in src/app/layers.cmake")
                elseif(level_of_${target} GREATER level_of_${folder})
                    list(APPEND faults "${path}: ${line} points up: app/${target} is above app/${folder} in src/app/layers.cmake")
                elseif(level_of_${target} EQUAL level_of_${folder})
                    list(APPEND faults "${path}: ${line} points sideways: app/${target} is on the level of app/${folder} in src/app/layers.cmake")
                endif()
            endif()
        endif()
    endforeach()
endforeach()

if(faults)
    foreach(fault IN LISTS faults)
        message(NOTICE "${fault}")
    endforeach()
    list(LENGTH faults count)
    message(FATAL_ERROR "${count} include(s) above break the include rules of src/")
endif()
if(DEFINED STAMP)
    file(TOUCH "${STAMP}")
endif()
