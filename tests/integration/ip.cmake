# IP service: the cycle object against the fake web service, and the real program.
zarvo_add_qt_gtest(ip_cycle_test ip IpCycleTest.cpp)
target_link_libraries(ip_cycle_test PRIVATE zarvo_ipservice zarvo_fake_webservice pugixml::pugixml)

zarvo_add_gtest(ip_process_test ip IpServiceProcessTest.cpp)
target_link_libraries(ip_process_test PRIVATE zarvo_platform zarvo_fake_webservice)
add_dependencies(ip_process_test ZarvoIPService)
