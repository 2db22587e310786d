// corvane-cli check and exporter: watching a site.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "main/cli/verb_kit.h"
#include "ops/exporter.h"
#include "ops/metrics.h"
#include "ops/monitor.h"

#ifdef CORVANE_WITH_EXPORTER
#include <httplib.h>
#include <pthread.h>

#include <csignal>
#endif

namespace corvane::cli {
namespace {

// Options are declared now but run later: the returned closure reads `o` and `textfile` only once
// the command line has been parsed. It holds `o` by reference, so the caller's Options must
// outlive the Verb.
Verb CheckVerb(CLI::App& app, Options& o) {
    // CLI11 writes into the bound variable while parsing, after this function has returned, so the
    // string is shared between this scope and the closure instead of living on the stack.
    auto textfile = std::make_shared<std::string>();
    CLI::App* verb = app.add_subcommand(
        "check",
        "One pass over a site against its backup: each converter up or down, its settings' drift, an address "
        "changed, converters new to the site (exit 0: all up and as backed up, 1: not)");
    verb->add_option("SITE", o.file, "the backup file")->required();
    AddFormat(*verb, o);
    AddLanguage(*verb, o);
    AddSearch(*verb, o, true);
    AddPassword(*verb, o);
    AddJobs(*verb, o);
    verb->add_option("--textfile", *textfile,
                     "also write the result as Prometheus metrics to this file, for node_exporter's textfile "
                     "collector (name it *.prom): replaced whole, readable by every user");
    return {verb, [&o, textfile] {
                // Refused before OnNetwork, so a wrong option opens no socket.
                if (*textfile == "-") {
                    std::cerr << "--textfile: give a file (standard output carries the rows)\n";
                    return ops::kExitUsage;
                }
                // The order matters: PrepareConfiguration builds the password source from what
                // ReadPasswords loaded. The first step with a nonzero code ends the verb with that
                // code.
                return OnNetwork(o, {&Network::ReadPasswords, &Network::PrepareConfiguration}, [&](Network& network) {
                    return ops::RunCheck(network.Context(), Console(), network.Site(), o.file, OutputFormat(o),
                                         *textfile, gInterrupted);
                });
            }};
}

struct ExporterSettings {
    std::string listen;
    std::string site;
    // Seconds here, as typed on the command line; RunExporter turns them into milliseconds.
    double intervalSeconds = ops::kDefaultExporterIntervalMs / 1000.0;
    bool availabilityOnly = false;
};

#ifdef CORVANE_WITH_EXPORTER

struct Endpoint {
    std::string host;
    int port = 0;
    bool loopback = false;
};

// "ADDRESS:PORT", or a port alone (":PORT" or "PORT") on loopback.
std::optional<Endpoint> ParseListen(const std::string& text, std::string& error) {
    const std::size_t colon = text.rfind(':');
    const std::string host = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
    int port = 0;
    for (const char c : portText) {
        // The size test comes before the multiplication, so `port` never passes 65535 * 10 + 9 and
        // cannot overflow. "999999" stops here at its sixth digit; "99999" leaves the loop as
        // 99999 and is refused below.
        if (c < '0' || c > '9' || port > 65535) {
            port = -1;
            break;
        }
        port = port * 10 + (c - '0');
    }
    // Catches what the loop lets through: an empty text, "0", and five digits above 65535.
    if (portText.empty() || port < 1 || port > 65535) {
        error = "the port must be a number from 1 to 65535";
        return std::nullopt;
    }
    const auto address = platform::Ipv4::Parse(host.empty() ? "127.0.0.1" : host);
    if (!address) {
        error = "the address must be an IPv4 address (127.0.0.1, or one of this computer's)";
        return std::nullopt;
    }
    return Endpoint{address->Text(), port, (address->Value() >> 24) == 127};
}

// Checks the settings first, then blocks the signals, prepares the network, binds the port and
// only then starts its two threads. After that the main thread does nothing but wait for a signal
// and shut down in order.
int RunExporter(const Options& o, const ExporterSettings& s, Network& network) {
    std::string error;
    const auto endpoint = ParseListen(s.listen, error);
    if (!endpoint) {
        std::cerr << "--listen " << s.listen << ": " << error << '\n';
        return ops::kExitUsage;
    }
    ops::ExporterOptions options;
    // The passwords go straight into the exporter's options; the verb runs without the
    // ReadPasswords step, so the Network's own password source is built without a file.
    if (!o.passwordFile.empty()) {
        options.passwords = ops::LoadPasswordFile(o.passwordFile, error);
        if (!options.passwords) {
            std::cerr << error << '\n';
            return ops::kExitUsage;
        }
    }
    if (!s.site.empty()) {
        options.backup = ops::LoadSite(s.site, std::cerr);
        if (!options.backup) return ops::kExitUsage;
    }
    // SIGINT and SIGTERM end the exporter: every thread leaves them to the
    // main thread, which waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits the signal mask of the one that starts it, so this must precede every
    // thread started below. sigwait also needs the signals blocked beforehand.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a scraper that hangs up is its own business

    // Called here and not as an OnNetwork step, so that it runs with the signals already blocked.
    if (const int code = network.PrepareConfiguration()) return code;
    options.site = network.Site();
    options.availabilityOnly = s.availabilityOnly;
    // The option's range of 1 to 86400 seconds keeps this within 32 bits: 1.5 gives 1500, and the
    // longest gives 86400000.
    options.intervalMs = static_cast<std::uint32_t>(s.intervalSeconds * 1000);

    // The handlers and the refresh thread hold references to this object, so it must outlive them;
    // both threads are joined before the function returns.
    ops::Exporter exporter(network.Context().shared, options, std::cerr);
    httplib::Server server;
    // Up to eight requests are handled at once, so Metrics and Probe can be called from several
    // threads while Run refreshes. The server owns and deletes the pool.
    server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    server.set_keep_alive_timeout(1);  // a connection left open delays the end no longer than that
    server.Get("/metrics", [&exporter](const httplib::Request&, httplib::Response& response) {
        response.set_content(exporter.Metrics(), ops::metrics::kContentType);
    });
    server.Get("/probe", [&exporter](const httplib::Request& request, httplib::Response& response) {
        if (!request.has_param("target")) {
            response.status = 400;
            response.set_content("give the converter as /probe?target=ADDRESS\n", "text/plain; charset=utf-8");
            return;
        }
        const ops::Exporter::Reply reply = exporter.Probe(request.get_param_value("target"));
        response.status = reply.status;
        response.set_content(reply.body,
                             reply.status == 200 ? ops::metrics::kContentType : "text/plain; charset=utf-8");
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            "corvane-cli exporter\n/metrics: the site, as the last refresh found it\n"
            "/probe?target=ADDRESS: one converter, searched and read now\n",
            "text/plain; charset=utf-8");
    });
    // Binding apart from listening reports a taken port while no thread runs yet, so a plain
    // return is enough.
    if (!server.bind_to_port(endpoint->host, endpoint->port)) {
        std::cerr << "--listen " << s.listen << ": cannot listen on " << endpoint->host << ':' << endpoint->port
                  << " (the port is taken, or the address is not this computer's)\n";
        return ops::kExitFailed;
    }
    std::cerr << "corvane-cli exporter: http://" << endpoint->host << ':' << endpoint->port
              << "/metrics, a refresh every " << s.intervalSeconds << " s"
              << (options.backup ? ", against " + s.site : std::string()) << '\n';
    if (!endpoint->loopback) {
        std::cerr << "warning: listening on " << endpoint->host
                  << ": anyone who reaches it there reads the site's converters, their addresses and names\n";
    }
    std::thread http([&server] { server.listen_after_bind(); });
    std::thread refresh([&exporter] { exporter.Run(); });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::cerr << "corvane-cli exporter: " << (signal == SIGTERM ? "SIGTERM" : "SIGINT") << ", stopping\n";
    // sigwait consumes the signal without running the handler CatchInterrupts installed, so the
    // flags are set by hand.
    gInterrupted.store(true);
    gStopWaiting.store(true);  // a refresh or probe under way ends its waits
    exporter.Stop();
    server.stop();
    // Both loops are told to stop before either join, which would otherwise wait for good. A
    // std::thread destroyed while still joinable ends the program.
    http.join();
    refresh.join();
    return ops::kExitOk;
}

#endif

// The verb and its options are declared on every system; only the closure differs, and without the
// HTTP server it reports that and returns a usage error.
Verb ExporterVerb(CLI::App& app, Options& o) {
    auto s = std::make_shared<ExporterSettings>();
    CLI::App* verb = app.add_subcommand(
        "exporter",
        "Serve the site's metrics to Prometheus over HTTP (/metrics, refreshed every --interval in the "
        "background; /probe?target=ADDRESS, one converter now) until SIGINT or SIGTERM");
    verb->add_option("--listen", s->listen,
                     "ADDRESS:PORT to serve on (a port alone: 127.0.0.1); any other address than loopback shows "
                     "the site's addresses and names to that network")
        ->required();
    verb->add_option("--site", s->site,
                     "the site's backup: its converters are expected (down when missing), compared with it (drift) "
                     "and those it lacks are new");
    verb->add_option("--interval", s->intervalSeconds, "seconds from one refresh to the next (default 60)")
        ->check(CLI::Range(1.0, 86400.0));
    verb->add_flag("--availability-only", s->availabilityOnly,
                   "read no converter's settings: up, down, new and address changes only");
    AddLanguage(*verb, o);
    AddSearch(*verb, o, true);
    verb->add_option("--password-file", o.passwordFile,
                     "the passwords of protected converters (the file's first line, or a line 'MAC password' per "
                     "converter), the only source: never a prompt nor CORVANE_PASSWORD; without it a protected "
                     "converter is only seen up or down");
    AddJobs(*verb, o);
    return {verb, [&o, s] {
#ifdef CORVANE_WITH_EXPORTER
                // No steps: RunExporter loads the passwords and prepares the configuration itself,
                // in its own order.
                return OnNetwork(o, {}, [&](Network& network) { return RunExporter(o, *s, network); });
#else
                (void)s;
                std::cerr << "corvane-cli exporter: not available on this system (the Linux build serves the "
                             "metrics; check --textfile works here)\n";
                return ops::kExitUsage;
#endif
            }};
}

}  // namespace

std::vector<Verb> MonitoringVerbs(CLI::App& app, Options& o) { return {CheckVerb(app, o), ExporterVerb(app, o)}; }

}  // namespace corvane::cli
