# The page benchmark drives the renderer's page view and gumbo directly.
target_include_directories(bench_page PRIVATE ${CMAKE_SOURCE_DIR}/sdk/cef)
target_link_libraries(bench_page PRIVATE psapi)
