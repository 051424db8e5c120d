// orrin install: hands every argument to the installer, as orrin_install.
// (The usual "orrin install ..." goes to the installer before the tree; the
// tree sees it only after global options such as --store.)
#include "cli/orrin/commands.h"

namespace marrowgate::cli {

namespace asio = boost::asio;

namespace {

class InstallCommand : public OrrinCommand {
 public:
  void define(CLI::App& parser) override {
    parser.set_help_flag();
    parser.prefix_command();
    parser_ = &parser;
  }
  bool actsAsSession() const override { return false; }
  bool linksLane() const override { return false; }

  asio::awaitable<std::variant<int, UsageError>> run(OrrinContext& context) override {
    int code = co_await context.installer()(parser_->remaining(), context.console());
    co_return code;
  }

 private:
  CLI::App* parser_ = nullptr;
};

}  // namespace

std::unique_ptr<OrrinCommand> makeInstallCommand() { return std::make_unique<InstallCommand>(); }

}  // namespace marrowgate::cli
