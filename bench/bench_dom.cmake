# The DOM benchmark reaches the engine's renderer inside (its DOM and painter).
target_include_directories(bench_dom PRIVATE ${CMAKE_SOURCE_DIR}/sdk/cef)
