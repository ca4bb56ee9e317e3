// ddhost-serve: `ddhost serve`, the web host, as a program of its own. `ddhost serve ...`
// starts it with the same command line, so it takes ddhost's global options and the
// serve sub-command exactly as ddhost shows them.
#include "tools/serve/http.h"
#include "tools/serve/shared.h"

int main(int argc, char** argv) {
    CLI::App app{"ddhost: serves the description as a web application for one device (serve)."};
    ddviews::AddGlobalOptions(app);
    ddhost::AddServeCommand(app);
    return ddviews::RunCommandLine(app, argc, argv);
}
