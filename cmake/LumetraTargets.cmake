# Shared compile settings for every target of the project.
add_library(lumetra_options INTERFACE)
target_compile_options(lumetra_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(lumetra_options INTERFACE QT_NO_KEYWORDS)
if(LUMETRA_WERROR)
    target_compile_options(lumetra_options INTERFACE -Werror)
endif()
if(LUMETRA_SANITIZE)
    target_compile_options(lumetra_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                     -fno-sanitize-recover=undefined)
    target_link_options(lumetra_options INTERFACE -fsanitize=address,undefined)
endif()

# lumetra_library(NAME DIR LIBS...): a static library made of every source below DIR, so that new
# files join their library without editing a list.
function(lumetra_library name dir)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.qrc")
    list(FILTER sources INCLUDE REGEX "\\.cpp$|\\.h$|\\.qrc$")
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(compiled)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} PUBLIC lumetra_options ${ARGN})
    else()
        # A layer with nothing compiled yet still passes its dependencies on.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(${name} INTERFACE lumetra_options ${ARGN})
    endif()
endfunction()
