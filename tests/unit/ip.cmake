# IP service: the pure pieces (address extraction, log stamp, version texts).
zarvo_add_gtest(ip_unit_test "unit;ip" IpTextTest.cpp)
target_link_libraries(ip_unit_test PRIVATE zarvo_ipservice)
