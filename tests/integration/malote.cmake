zarvo_add_qt_gtest(malote_test malote MaloteTest.cpp)
target_link_libraries(malote_test PRIVATE zarvo_service_engine zarvo_fake_webservice)

# Gets a real SIGTERM: its own entry blocks the stop signals before any thread exists.
zarvo_add_executable(malote_stop_test MaloteStopTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/SignalTestMain.cpp)
target_link_libraries(malote_stop_test PRIVATE GTest::gtest Qt6::Core zarvo_service_engine zarvo_platform_qt
                                               zarvo_fake_webservice)
zarvo_discover(malote_stop_test "faults;malote")
