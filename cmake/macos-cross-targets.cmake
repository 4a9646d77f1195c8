# What the macOS cross build (cmake/macos-cross.cmake) makes, beside the module: no tests, benchmarks, host or tools
# (they run on a Mac only), but the host's and the render tool's macOS system files linked into one program,
# fx_macos_platform_check, that is never run here. It shows that they compile against the Darwin C headers and link
# against what libSystem and libc++ export.
list(REMOVE_ITEM FX_FOLDERS host tools)
set(FX_TESTS OFF)
set(FX_BENCH OFF)
# No debug information in what is linked here (-S): a Mach-O keeps it in the object files, which a user of the
# bundle does not have, and a signed binary cannot be stripped afterwards.
add_link_options(-Wl,-S)

add_executable(fx_macos_platform_check ${PROJECT_SOURCE_DIR}/tools/macos/platform_check.cpp
                                       ${PROJECT_SOURCE_DIR}/host/gl_context.cpp)
fx_platform_sources(fx_macos_platform_check host/gl_context host/module_loader host/render/platform)
target_include_directories(fx_macos_platform_check PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fx_macos_platform_check PRIVATE fx_gl_api)

# The bundle's Info.plist (tools/macos/build_bundle.sh puts it beside the universal binary).
configure_file(${CMAKE_CURRENT_LIST_DIR}/macos-Info.plist.in ${CMAKE_BINARY_DIR}/Info.plist @ONLY)

# __builtin_cpu_supports needs the compiler runtime's CPU model, which Debian's clang has for Linux only: the x86_64
# module gets it from tools/macos/cpu_model_x86_64.cpp, in the kernel library that asks (added once that exists).
function(fx_macos_cpu_model)
  if(FX_MACOS_ARCH STREQUAL x86_64 AND TARGET fxnn_kernels)
    target_sources(fxnn_kernels PRIVATE ${PROJECT_SOURCE_DIR}/tools/macos/cpu_model_x86_64.cpp)
  endif()
endfunction()
cmake_language(DEFER CALL fx_macos_cpu_model)
