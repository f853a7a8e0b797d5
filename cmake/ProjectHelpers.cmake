# Helpers shared by every component's CMakeLists.txt.

# project_test(NAME SOURCES a.cpp b.cpp LIBS x y [LABELS l])
# A GoogleTest program; each test case becomes one CTest test.
function(project_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/sanitizer_suppressions.cpp
        ${PROJECT_SOURCE_DIR}/cmake/test_environment.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    set(props TIMEOUT 300)
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${PROJECT_MODULE_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${props})
endfunction()

# project_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program, built by default,
# run by hand, never registered with CTest.
function(project_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
    # bench/support: the shared start-up (support/bench_main.h).
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# project_resources(SOURCE_DIR dir): copies a folder's files beside the modules,
# keeping relative paths, whenever they change.
function(project_resources target src_dir)
    file(GLOB_RECURSE files RELATIVE ${src_dir} CONFIGURE_DEPENDS ${src_dir}/*)
    set(outputs)
    foreach(f IN LISTS files)
        if(f MATCHES "(^|/)(CMakeLists.txt|README.md)$")
            continue()
        endif()
        set(out ${PROJECT_MODULE_DIR}/${f})
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src_dir}/${f} ${out}
            DEPENDS ${src_dir}/${f} VERBATIM)
        list(APPEND outputs ${out})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
