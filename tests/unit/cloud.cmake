# Pure tests of the cloud layer and the HTTP transport (loopback only).
zarvo_add_gtest(cloud_unit_test "unit;cloud" CloudModelTest.cpp CloudTransferManagerTest.cpp)
target_link_libraries(cloud_unit_test PRIVATE zarvo_cloud)

zarvo_add_gtest(http_client_test unit HttpClientTest.cpp)
target_link_libraries(http_client_test PRIVATE zarvo_http zarvo_cloud PkgConfig::CPPHTTPLIB)
