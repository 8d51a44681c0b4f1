zarvo_add_gtest(malote_unit_test "unit;malote" MaloteUnitTest.cpp)
target_link_libraries(malote_unit_test PRIVATE zarvo_service_engine)
