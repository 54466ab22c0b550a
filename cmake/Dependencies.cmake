# Third-party libraries. The setup script builds SQLite and libmaxminddb for the
# cross toolchain into VANTREL_DEPS_PREFIX; a native Windows build finds them as
# installed packages (vcpkg, MSYS2) through the usual CMAKE_PREFIX_PATH.

# ON CONFLICT DO UPDATE without a conflict target needs 3.35.
find_package(SQLite3 3.35 REQUIRED)
find_package(maxminddb CONFIG REQUIRED)

if(BUILD_TESTING)
    if(VANTREL_GOOGLETEST_SOURCE_DIR)
        # Built from source with the project's own toolchain (Debian ships it that way).
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
        add_subdirectory(${VANTREL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
        if(NOT TARGET GTest::gtest_main)
            add_library(GTest::gtest ALIAS gtest)
            add_library(GTest::gtest_main ALIAS gtest_main)
            add_library(GTest::gmock ALIAS gmock)
        endif()
    else()
        find_package(GTest CONFIG REQUIRED)
    endif()
endif()
