# Shared compile settings for every target of the project.
add_library(lumetra_options INTERFACE)
target_compile_options(lumetra_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(lumetra_options INTERFACE QT_NO_KEYWORDS)
if(LUMETRA_WERROR)
    target_compile_options(lumetra_options INTERFACE -Werror)
endif()
# Debug information is compressed: every test links the whole application, and uncompressed the
# test build of a checkout takes gigabytes.
target_compile_options(lumetra_options INTERFACE $<$<CONFIG:Debug>:-gz>)
target_link_options(lumetra_options INTERFACE $<$<CONFIG:Debug>:-gz>)
if(LUMETRA_SANITIZE)
    target_compile_options(lumetra_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                     -fno-sanitize-recover=undefined)
    # Clang's check of indirect calls through a function pointer of another type (which GCC does not
    # have) cannot be assembled for inline functions in several sections in Clang 14.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(lumetra_options INTERFACE -fno-sanitize=function)
    endif()
    target_link_options(lumetra_options INTERFACE -fsanitize=address,undefined)
endif()
# A precompiled header (LUMETRA_PCH) is refused by a file compiled with another thread model; most
# targets get -pthread from the libraries they link, and with it every target has it.
if(LUMETRA_PCH)
    target_compile_options(lumetra_options INTERFACE -pthread)
endif()
# mold links a test program in a fraction of the time the default linker takes (scripts/setup
# installs it).
find_program(LUMETRA_MOLD mold)
if(LUMETRA_MOLD)
    target_link_options(lumetra_options INTERFACE -fuse-ld=mold)
endif()

# lumetra_unity_batches(TARGET): with LUMETRA_UNITY the target's files are compiled in batches of
# sixteen (the libraries, and the support libraries of the tests and benchmarks). The 15 files of
# app/clipboard took 25 CPU-s as one batch and 56 s as two of eight.
function(lumetra_unity_batches target)
    if(LUMETRA_UNITY)
        # In a batch every file looks like a header to the others, and GCC then warns about each
        # coroutine frame that holds a type of an anonymous namespace.
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# lumetra_precompiled_headers(TARGET): with LUMETRA_PCH the target reads the precompiled header of
# lumetra_pch (tests/CMakeLists.txt) before each of its files, once the project is read and that
# target exists. Clang accepts it for every target compiled with the project's options: the
# definitions that differ between targets (a library's _EXPORTS, the Qt modules it links) are not
# tested by the headers in it.
function(lumetra_precompiled_headers target)
    if(LUMETRA_PCH AND LUMETRA_BUILD_TESTS)
        # A deferred call reads its variables when it runs: the name goes in as text.
        cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL
                                  target_precompile_headers [[${target}]] REUSE_FROM lumetra_pch)")
    endif()
endfunction()

# lumetra_library(NAME DIRS <dir>... [LIBS <lib>...]): a static library made of every source below
# the DIRS, so that new files join their library without editing a list.
#
# Layers are a build rule, not a habit: the library's include root exposes only its own folders,
# at their paths below src/ ("core/store/..."), through links in the build tree. Its users see it
# through the root, and it sees the layers below through the roots of the libraries it links. An
# include of a folder of a higher layer, or of one it does not link, therefore fails to compile.
function(lumetra_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DIRS;LIBS")
    set(root "${PROJECT_BINARY_DIR}/include/${name}")
    set(sources "")
    foreach(dir IN LISTS arg_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.qrc")
        list(APPEND sources ${found})
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}/src" "${dir}")
        get_filename_component(parent "${root}/${relative}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${dir}" "${root}/${relative}" SYMBOLIC)
    endforeach()
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(compiled)
        add_library(${name} ${LUMETRA_LIBRARY_TYPE} ${sources})
        target_include_directories(${name} PUBLIC "${root}")
        target_link_libraries(${name} PUBLIC lumetra_options ${arg_LIBS})
        lumetra_unity_batches(${name})
        lumetra_precompiled_headers(${name})
    else()
        # A layer with nothing compiled yet still passes its dependencies on.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${root}")
        target_link_libraries(${name} INTERFACE lumetra_options ${arg_LIBS})
    endif()
endfunction()

# moc reads the headers a file includes only for what they declare to it (metatypes, Q_MOC_INCLUDE,
# QObject classes), and those come from this project and from Qt. Searching and reading the C++
# standard library and the C libraries (glib, xcb, ...) as well, through every include path of the
# target, was most of moc's time; their headers declare nothing to moc and its output is the same byte
# for byte without them. Every target with AUTOMOC therefore runs moc through a wrapper that keeps
# only the include paths inside the project (source and build tree) and Qt's header directory;
# moc_predefs.h and the -D definitions still reach it. Its dependency file then lists the project's and
# Qt's headers, so a change to one of them still reruns moc.
get_target_property(lumetra_qt_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
list(FILTER lumetra_qt_core_includes INCLUDE REGEX "/QtCore$")
list(GET lumetra_qt_core_includes 0 lumetra_qt_headers)
get_filename_component(lumetra_qt_headers "${lumetra_qt_headers}" DIRECTORY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/moc-own-includes.in"
               "${PROJECT_BINARY_DIR}/CMakeFiles/lumetra-moc.in" @ONLY)
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/lumetra-moc"
     INPUT "${PROJECT_BINARY_DIR}/CMakeFiles/lumetra-moc.in" FILE_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# lumetra_moc_own_includes(DIRECTORY): every target with AUTOMOC below DIRECTORY runs that wrapper.
function(lumetra_moc_own_includes directory)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(automoc ${target} AUTOMOC)
        if(automoc)
            set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${PROJECT_BINARY_DIR}/lumetra-moc")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        lumetra_moc_own_includes("${subdirectory}")
    endforeach()
endfunction()
