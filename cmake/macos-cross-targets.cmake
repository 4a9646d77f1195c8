# What the macOS cross build (cmake/macos-cross.cmake) makes, beside the module: no tests, benchmarks, host or tools
# (they run on a Mac only), but a check of every source file of the host library and the render tool that a Mac
# builds, so that a call macOS lacks (pipe2, say) fails here and not first on a Mac:
#   fx_macos_platform_check   the host's and the render tool's macOS and POSIX system files (CGL context, module
#                             loader, the tool's system calls, video through ffmpeg), and the host files they need,
#                             linked into one program that is never run: they compile against the Darwin C headers and
#                             link against what libSystem and libc++ export
#   fx_macos_host_compile     every other file of the host library and the render tool, compiled only: the picture
#                             files need libpng and libjpeg, which a Mac has from Homebrew and this build has not
#   qelfx-cf-load             the bundle loader of tools/macos/check_on_mac.sh (CoreFoundation), linked, never run
# They read tools/macos/darwin-extra/ after the Darwin headers: the declarations of the system's that those headers
# lack (<spawn.h>, and stand-ins of the OpenGL and CoreFoundation frameworks' headers, whose link stubs
# tools/macos/make_stubs.sh writes from them).
list(REMOVE_ITEM FX_FOLDERS host render tools)
set(FX_TESTS OFF)
set(FX_BENCH OFF)
# No debug information in what is linked here (-S): a Mach-O keeps it in the object files, which a user of the
# bundle does not have, and a signed binary cannot be stripped afterwards.
add_link_options(-Wl,-S)
set(FX_MACOS_EXTRA_HEADERS "SHELL:-idirafter ${PROJECT_SOURCE_DIR}/tools/macos/darwin-extra")

set(linked module metadata loaded_plugin instance gl_objects gl_state gl_context)
list(TRANSFORM linked PREPEND ${PROJECT_SOURCE_DIR}/host/)
list(TRANSFORM linked APPEND .cpp)
add_executable(fx_macos_platform_check ${PROJECT_SOURCE_DIR}/tools/macos/platform_check.cpp ${linked})
fx_platform_sources(fx_macos_platform_check host/gl_context host/module_loader render/platform render/process render/video)
target_include_directories(fx_macos_platform_check PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(fx_macos_platform_check PRIVATE ${FX_MACOS_EXTRA_HEADERS})
target_link_libraries(fx_macos_platform_check PRIVATE fx_gl_api)

# The picture libraries' own headers (portable C, from this machine's libpng and libjpeg packages), linked into a
# folder of their own so that nothing else of this machine's /usr/include is searched.
set(pictures ${CMAKE_BINARY_DIR}/macos-picture-headers)
file(GLOB headers /usr/include/png.h /usr/include/pngconf.h /usr/include/pnglibconf.h /usr/include/jpeglib.h
     /usr/include/jmorecfg.h /usr/include/jerror.h /usr/include/*/jconfig.h)
list(LENGTH headers count)
if(count LESS 7)
  message(FATAL_ERROR "the libpng and libjpeg headers are missing: install libpng-dev and libjpeg-dev "
                      "(tools/install_deps.sh macos)")
endif()
file(MAKE_DIRECTORY ${pictures})
foreach(header ${headers})
  get_filename_component(name ${header} NAME)
  if(NOT EXISTS ${pictures}/${name})
    file(CREATE_LINK ${header} ${pictures}/${name} SYMBOLIC)
  endif()
endforeach()

file(GLOB compiled CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*.cpp ${PROJECT_SOURCE_DIR}/render/*.cpp)
list(FILTER compiled EXCLUDE REGEX "_(linux|windows)\\.cpp$")
get_target_property(done fx_macos_platform_check SOURCES)
list(REMOVE_ITEM compiled ${done})
add_library(fx_macos_host_compile OBJECT ${compiled})
target_include_directories(fx_macos_host_compile PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(fx_macos_host_compile SYSTEM PRIVATE ${pictures})
target_compile_options(fx_macos_host_compile PRIVATE ${FX_MACOS_EXTRA_HEADERS})
target_compile_definitions(fx_macos_host_compile PRIVATE FX_SAMPLE_PATH="astronaut.png"
                           FX_MODULE_FILE_NAME="QelFxThermal.so")

fx_macos_cf_load()
target_compile_options(qelfx-cf-load PRIVATE ${FX_MACOS_EXTRA_HEADERS})

# __builtin_cpu_supports needs the compiler runtime's CPU model, which Debian's clang has for Linux only: the x86_64
# module gets it from tools/macos/cpu_model_x86_64.cpp, in the kernel library that asks (added once that exists).
function(fx_macos_cpu_model)
  if(FX_MACOS_ARCH STREQUAL x86_64 AND TARGET fxnn_kernels)
    target_sources(fxnn_kernels PRIVATE ${PROJECT_SOURCE_DIR}/tools/macos/cpu_model_x86_64.cpp)
  endif()
endfunction()
cmake_language(DEFER CALL fx_macos_cpu_model)
