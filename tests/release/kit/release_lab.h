// The release lab on the Linux side of a Windows test run (a Node program
// that starts the test under Wine): the certificate authorities, HTTPS
// sites and signing keys of the release tests, asked for over plain HTTP on
// the loopback at the port its variable MARROWGATE_TEST_LAB names.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <boost/json/value.hpp>

namespace marrowgate::testing::lab {

using Query = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The lab's answer to the request; the test fails on any other than 200.
std::string ask(std::string_view method, std::string_view path, Query query = {}, std::string_view body = {});
boost::json::value askJson(std::string_view method, std::string_view path, Query query = {},
                           std::string_view body = {});

}  // namespace marrowgate::testing::lab
