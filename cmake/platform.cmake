# The system a build is for, and the one place that picks what differs between systems.
#
# A platform seam is one system-neutral header (gl/gl_lookup.h) with one small file per system beside it, named for
# the system it serves: <seam>_linux.cpp, <seam>_windows.cpp, <seam>_macos.cpp, or <seam>_posix.cpp for a file that
# serves Linux and macOS alike. Code never tests the system with #ifdef: CMake compiles the system's file.
#
#   fx_platform_sources(TARGET SEAM...)   adds each seam's file for this system to TARGET, with the libraries, include
#                                         folders and definitions that file needs (the table below)
#   fx_module_exports(TARGET LIST)        exports from the module TARGET only the symbols of LIST.map (its .def or .exp
#                                         twin beside it on Windows and macOS), pulls in plugMain and SetLogCallback,
#                                         and fails the link on any symbol left unresolved
#   FX_SYSTEM                             linux, windows or macos
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(FX_SYSTEM linux)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(FX_SYSTEM windows)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  set(FX_SYSTEM macos)
else()
  message(FATAL_ERROR "Building for ${CMAKE_SYSTEM_NAME}, which this project does not support: it builds for Linux, "
                      "Windows (cmake/mingw-w64.cmake on Linux) and macOS")
endif()

# What a system's file of a seam needs, by the seam's name and the file's system word:
# FX_SEAM_<seam>_<word>_LIBS (linked publicly), _INCLUDES (searched privately, as system headers), _DEFS (public).
set(FX_SEAM_gl_lookup_linux_LIBS ${CMAKE_DL_LIBS})
# GL/glcorearb.h includes <windows.h> on Windows; keep its min and max macros out of the standard library's way.
set(FX_SEAM_gl_lookup_windows_DEFS NOMINMAX WIN32_LEAN_AND_MEAN)
set(FX_SEAM_gl_lookup_windows_LIBS opengl32)
set(FX_SEAM_pin_module_posix_LIBS ${CMAKE_DL_LIBS})
set(FX_SEAM_module_loader_posix_LIBS ${CMAKE_DL_LIBS})
set(FX_SEAM_gl_context_windows_LIBS opengl32 gdi32 user32)
# The render tool reads its arguments from the wide command line (CommandLineToArgvW).
set(FX_SEAM_platform_windows_LIBS shell32)
# macOS: the headless host links the OpenGL framework for its CGL context, as hosts do, so the framework is loaded
# under its install name; the module links no framework and finds its GL functions in the one the host has loaded.
set(FX_SEAM_gl_lookup_macos_LIBS ${CMAKE_DL_LIBS})
set(FX_SEAM_gl_context_macos_LIBS "-framework OpenGL")
if(FX_SYSTEM STREQUAL linux)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
  set(FX_SEAM_gl_context_linux_LIBS PkgConfig::EGL)
endif()
# Pictures: libpng and libjpeg where the system has them; on Windows, which has neither, the single-file stb decoders
# and encoder (Debian's libstb-dev headers, compiled in).
if(FX_SYSTEM STREQUAL macos AND CMAKE_CROSSCOMPILING)
  # The macOS cross build (cmake/macos-cross.cmake) makes the module and compiles the host's system files only.
elseif(FX_SYSTEM STREQUAL windows)
  find_path(FX_STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT FX_STB_INCLUDE_DIR)
    message(FATAL_ERROR "stb_image.h not found: install libstb-dev (tools/install_deps.sh)")
  endif()
  set(FX_SEAM_image_windows_INCLUDES ${FX_STB_INCLUDE_DIR})
else()
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  set(FX_SEAM_image_posix_LIBS PNG::PNG JPEG::JPEG)
endif()

function(fx_platform_sources target)
  foreach(seam ${ARGN})
    get_filename_component(name ${seam} NAME)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${seam}_${FX_SYSTEM}.cpp)
      set(word ${FX_SYSTEM})
    elseif(NOT FX_SYSTEM STREQUAL windows AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${seam}_posix.cpp)
      set(word posix)
    else()
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${seam}: no file for ${FX_SYSTEM}")
    endif()
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${seam}_${word}.cpp)
    set(key FX_SEAM_${name}_${word})
    if(${key}_LIBS)
      target_link_libraries(${target} PUBLIC ${${key}_LIBS})
    endif()
    if(${key}_INCLUDES)
      target_include_directories(${target} SYSTEM PRIVATE ${${key}_INCLUDES})
    endif()
    if(${key}_DEFS)
      target_compile_definitions(${target} PUBLIC ${${key}_DEFS})
    endif()
  endforeach()
endfunction()

function(fx_module_exports target list)
  if(FX_SYSTEM STREQUAL macos)
    # ld64 (Apple's and lld's) fails a bundle's link on an unresolved symbol by default; -dead_strip drops what
    # nothing exported reaches.
    target_link_options(${target} PRIVATE -Wl,-exported_symbols_list,${list}.exp -Wl,-u,_plugMain
                        -Wl,-u,_SetLogCallback -Wl,-dead_strip)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list}.exp)
    return()
  endif()
  if(FX_SYSTEM STREQUAL windows)
    target_sources(${target} PRIVATE ${list}.def)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list}.def)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${list}.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list}.map)
  endif()
  target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--undefined=plugMain -Wl,--undefined=SetLogCallback)
endfunction()

# qelfx-cf-load (tools/macos/cf_load_bundle.cpp): loads a plugin bundle through CoreFoundation, as bundle-loading hosts
# do; built on a Mac (tools/CMakeLists.txt) and by the macOS cross build (cmake/macos-cross-targets.cmake).
function(fx_macos_cf_load)
  add_executable(qelfx-cf-load ${PROJECT_SOURCE_DIR}/tools/macos/cf_load_bundle.cpp)
  target_include_directories(qelfx-cf-load PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(qelfx-cf-load PRIVATE "-framework CoreFoundation")
  set_target_properties(qelfx-cf-load PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()
