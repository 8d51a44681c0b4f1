# Web-service client tests (the fake web service is in tests/support).

zarvo_add_gtest(webservice_test webservice
  WebserviceContractTest.cpp
  WebserviceEnvelopeTest.cpp
  JsonWriterTest.cpp
  LocaleNumbersTest.cpp)
target_link_libraries(webservice_test PRIVATE zarvo_webservice zarvo_fake_webservice pugixml::pugixml)
