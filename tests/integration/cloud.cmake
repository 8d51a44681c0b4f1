# The cloud stores and their transfer jobs against the loopback emulators.
zarvo_add_gtest(cloud_store_test cloud CloudAzureTest.cpp CloudAmazonTest.cpp CloudTransferTest.cpp)
target_link_libraries(cloud_store_test PRIVATE zarvo_cloud PkgConfig::CPPHTTPLIB)

zarvo_add_qt_gtest(config_cloud_test cloud ConfigCloudTest.cpp)
target_link_libraries(config_cloud_test PRIVATE zarvo_config)

zarvo_add_gtest(transport_fault_test "cloud;webservice" TransportFaultTest.cpp)
target_link_libraries(transport_fault_test PRIVATE zarvo_cloud zarvo_webservice)

# ZarvoRestore run as a program against Azurite and the Firebird server.
zarvo_add_qt_gtest(restore_cli_test "cloud;firebird" RestoreCliTest.cpp)
target_link_libraries(restore_cli_test PRIVATE zarvo_service_engine PkgConfig::CPPHTTPLIB)
add_dependencies(restore_cli_test ZarvoRestore)
