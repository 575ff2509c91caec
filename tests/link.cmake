# Link order, folding, relocation, the image header and the output files.
tvk_test(link_test
  link/link_test.cpp
  link/outputs_test.cpp
  link/link_e2e_test.cpp
  link/passes_test.cpp
  LIBS tvk_compiler)

# Loaded into tvkc with LD_PRELOAD by the tests of a signal that comes while
# an output is written. Built without the sanitizers, whose runtime wants to
# be loaded first.
add_library(signal_shim SHARED link/signal_shim.cpp)
target_compile_options(signal_shim PRIVATE -fno-sanitize=all)
target_link_options(signal_shim PRIVATE -fno-sanitize=all)
target_link_libraries(signal_shim PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(link_test PRIVATE TVK_SIGNAL_SHIM="$<TARGET_FILE:signal_shim>")
add_dependencies(link_test signal_shim)

# Runs tvkc where a system-call filter refuses openat2, as some sandboxes do.
add_executable(openat2_refused link/openat2_refused.cpp)
target_compile_definitions(link_test PRIVATE TVK_OPENAT2_REFUSED="$<TARGET_FILE:openat2_refused>")
add_dependencies(link_test openat2_refused)
