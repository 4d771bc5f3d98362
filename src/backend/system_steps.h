#pragma once
// The backend's steps as the program takes them: each calls the routine of
// its own file (locate, config, port, launch, probe, listener check, stop,
// exit check).

#include "backend/listener_check.h"
#include "backend/steps.h"

namespace corvel {

class SystemSteps : public StartupSteps {
 public:
  std::optional<std::filesystem::path> locate(const std::filesystem::path& resource_dir) override;
  BackendConfig read_config() override;
  std::uint16_t choose_port(std::optional<std::uint16_t> preferred) override;
  bool port_free(std::uint16_t port) override;
  void record_port(const std::filesystem::path& file, nlohmann::ordered_json object,
                   std::uint16_t port) override;
  Result<platform::ChildProcess> launch(const std::filesystem::path& executable,
                                        std::uint16_t port) override;
  Readiness wait_ready(const shell::AppHandle& app, std::uint16_t port,
                       const ProbeTiming& timing) override;
  void stop(const shell::AppHandle& app) override;
  Result<> watch(const shell::AppHandle& app, BackendEnded ended) override;

 private:
  // Kept for the whole run: it names a foreign program once, not at every
  // bring-up.
  ListenerCheck listener_check_;
};

}  // namespace corvel
