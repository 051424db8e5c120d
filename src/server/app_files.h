// The board app's files as the server hands them out: the app's own (built
// into the program), the card images and screenshots of the store, and the
// output of a launch that ran quietly.
#pragma once

#include <string>
#include <vector>

#include "server/app_assets.h"
#include "server/http_exchange.h"

namespace marrowgate {

class AppFiles {
 public:
  AppFiles(AppAssets assets, std::string storeFolder)
      : assets_(std::move(assets)), storeFolder_(std::move(storeFolder)) {}

  // "/app/{path}": a file of the app, "index.html" its page.
  HttpResponse page(const std::string& path) const;
  // "/app/images/{file}" or "/app/shots/{file}".
  HttpResponse picture(const std::vector<std::string>& segments) const;
  // "/app/launches/{card}.log" or its ".exit".
  HttpResponse launchOutput(const std::vector<std::string>& segments) const;

 private:
  AppAssets assets_;
  std::string storeFolder_;
};

}  // namespace marrowgate
