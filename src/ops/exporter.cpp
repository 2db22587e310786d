/*
 * Keeps a text of metrics current by refreshing at an interval, and answers probes of single
 * targets beside it. Run repeats Refresh, which compares the site with a backup or, without one,
 * searches and judges the result by the converters remembered in known_. Probe reads known_ but
 * changes neither it nor the stored text. Refresh and Probe each work in a Session of their own,
 * and mutex_, which guards known_, metrics_ and stopping_, is not held while the network is asked.
 * Stop ends the wait between refreshes; a refresh under way is cut short through the shared
 * stopWaiting flag instead.
 */
#include "ops/exporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "ops/jobs.h"
#include "ports/message_box.h"

namespace corvane::ops {

// Discovery's own messages (a socket that cannot be opened) go to the log,
// one line each, and count as errors of the refresh.
class Exporter::CountingMessages final : public ports::MessageBox {
public:
    explicit CountingMessages(std::ostream& log) : log_(log) {}
    // Returns OK at once, as there is nobody to press a button. Refresh adds the count to the
    // errors of its pass.
    unsigned Show(const std::string& text, const std::string& caption, ports::MsgKind, unsigned, int) override {
        log_ << "search: " << caption << ": " << text << '\n';
        ++shown_;
        return ports::kMsgOk;
    }
    std::size_t Shown() const { return shown_; }

private:
    std::ostream& log_;
    std::size_t shown_ = 0;
};

namespace {

// Stands in where the shared services carry no stop flag, so that a reference can always be bound.
const std::atomic<bool> kNeverStopped{false};

// A refresh's or a probe's own run: the shared services with the passwords
// of the file alone (a fresh source each time, so that a converter's own
// line goes to where its MAC answers now), and a job's context over them.
struct Session {
    // The members are built in the order of their declaration: the job needs shared, and the
    // context needs the job. Unattended runs before passwords exists, which works because its
    // lambda only uses it when called later. That lambda holds this Session's address, so a
    // Session must not be copied or moved.
    Session(const SharedServices& base, const std::optional<PasswordFile>& file, ports::MessageBox& messages)
        : shared(Unattended(base, file.has_value())), passwords(file), job(shared), context{shared,
                                                                                            job.context().events,
                                                                                            messages,
                                                                                            job.context().progress,
                                                                                            job.context().makeModel,
                                                                                            job.context().captured} {}

    // The jobs are waited for (the exporter ends cleanly), and a password
    // comes from the file or not at all.
    SharedServices Unattended(const SharedServices& base, bool withFile) {
        SharedServices services = base;
        services.abandon = {};
        if (withFile) {
            services.password = [this](const FoundConverter& found) {
                return passwords.Get(found.item.MacAddress, found.item.IpAddress, found.item.MacAddress);
            };
        } else {
            // Without a file each request for a password gets an empty answer, in place of
            // whatever source the base services had.
            services.password = [](const FoundConverter&) { return std::optional<std::string>(); };
        }
        return services;
    }

    SharedServices shared;
    PasswordSource passwords;
    Job job;
    Context context;
};

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

}  // namespace

Exporter::Exporter(const SharedServices& shared, ExporterOptions options, std::ostream& log)
    : base_(shared), options_(std::move(options)), log_(log) {
    // Until the first refresh ends, Metrics gives the text of an empty pass with no errors. It is
    // told whether there is a backup, as the later passes are.
    SitePass none;
    none.withBackup = options_.backup.has_value();
    metrics_ = Families(none, {true, 0});
}

void Exporter::Run() {
    for (;;) {
        // Taken before the refresh, so the interval runs from start to start: with 60 s and a
        // refresh of 12 s the wait is 48 s. A refresh longer than the interval is followed by the
        // next one at once.
        const auto started = std::chrono::steady_clock::now();
        Refresh();
        std::unique_lock lock(mutex_);
        // The condition is checked before waiting, so a Stop during the refresh is not missed. The
        // lock ends with each turn of the loop; Refresh takes the same mutex and would deadlock if
        // it were still held.
        if (wake_.wait_until(lock, started + std::chrono::milliseconds(options_.intervalMs),
                             [this] { return stopping_; })) {
            return;
        }
    }
}

void Exporter::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Notified after the lock is released, so that the woken thread can take the mutex straight
    // away.
    wake_.notify_all();
}

// A converter without a password may be read. One with a password is read only when the file has
// one for all or for its MAC, so none is tried with a password known to be missing.
bool Exporter::ShouldRead(const FoundConverter& found) const {
    if (options_.availabilityOnly) return false;
    if (!found.item.HasPassword) return true;
    return options_.passwords &&
           (options_.passwords->all || options_.passwords->byMac.count(found.item.MacAddress) > 0);
}

std::string Exporter::Families(const SitePass& pass, const FamilyOptions& options) const {
    return metrics::Exposition(SiteFamilies(pass, options));
}

void Exporter::Remember(const ConverterStatus& status) {
    Known& known = known_[status.mac];
    if (known.firstIp.empty()) known.firstIp = status.ip;
    known.ip = status.ip;
    known.name = status.name;
    known.generation = status.generation;
    known.lastSeen = status.lastSeen.value_or(known.lastSeen);
}

SitePass Exporter::RefreshSite(Context& context, SharedServices& shared) {
    // A stream without a buffer drops all that is written to it, so the comparison's regular
    // output goes nowhere and the log gets the rest.
    std::ostream nowhere(nullptr);
    const std::atomic<bool>& stop = shared.stopWaiting != nullptr ? *shared.stopWaiting : kNeverStopped;
    const SiteComparison comparison =
        CompareWithBackup(context, {nowhere, log_, false}, options_.site, *options_.backup, stop,
                          [this](const FoundConverter& found) { return ShouldRead(found); });
    SitePass pass;
    pass.withBackup = true;
    // An empty pass, not a partial one: converters not reached yet would otherwise look silent.
    if (comparison.interrupted) return pass;
    pass.converters = StatusesAgainstBackup(*options_.backup, comparison, UnixNow());
    std::lock_guard lock(mutex_);
    for (ConverterStatus& c : pass.converters) {
        const auto known = known_.find(c.mac);
        // A silent converter gets the time it last answered an earlier refresh, if there was one.
        if (!c.Answered() && known != known_.end()) c.lastSeen = known->second.lastSeen;
    }
    return pass;
}

SitePass Exporter::RefreshSearch(Context& context) {
    // Once every converter seen before has answered, a moment more for any
    // new one beside them.
    DiscoverOptions search = options_.site.search;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [mac, known] : known_) search.stopWhenAllListed.push_back(mac);
    }
    // On the first refresh nothing is known yet, so unless the options list MACs themselves the
    // search has no early end and needs no extra listening.
    if (!search.stopWhenAllListed.empty()) search.lingerMs = kConflictListenMs;
    const DiscoverResult result = Discover(context, search);
    SitePass pass;
    if (result.interrupted) return pass;
    SiteComparison comparison;
    comparison.found = result.converters;
    const double now = UnixNow();
    std::lock_guard lock(mutex_);
    for (ConverterStatus c : StatusesAgainstBackup({}, comparison, now)) {
        // The empty backup serves only to build the statuses; their state is overwritten because
        // there is nothing to compare with.
        c.state = ConverterState::kUp;
        const auto known = known_.find(c.mac);
        // A converter seen for the first time is measured against its own address, so it does not
        // count as moved.
        c.knownIp = known != known_.end() ? known->second.firstIp : c.ip;
        c.addressChanged = c.ip != c.knownIp;
        pass.converters.push_back(std::move(c));
    }
    for (const auto& [mac, known] : known_) {
        const std::string& seen = mac;
        const bool answered = std::any_of(pass.converters.begin(), pass.converters.end(),
                                          [&seen](const ConverterStatus& c) { return c.mac == seen; });
        // What is left has been seen before but is silent now. It is reported as down with its
        // last address and name, and as nothing here removes it from known_, it stays listed until
        // it answers again.
        if (answered) continue;
        ConverterStatus c;
        c.mac = mac;
        c.ip = known.ip;
        c.name = known.name;
        c.generation = known.generation;
        c.state = ConverterState::kDown;
        c.knownIp = known.firstIp;
        c.lastSeen = known.lastSeen;
        pass.converters.push_back(std::move(c));
    }
    return pass;
}

SitePass Exporter::Refresh() {
    CountingMessages messages(log_);
    Session session(base_, options_.passwords, messages);
    const auto started = std::chrono::steady_clock::now();
    SitePass pass = options_.backup ? RefreshSite(session.context, session.shared) : RefreshSearch(session.context);
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (base_.stopWaiting != nullptr && base_.stopWaiting->load()) return pass;  // cut short: not kept
    // A converter counts as one error at most; messages of the search are added below.
    for (const ConverterStatus& c : pass.converters) pass.errors += c.errorCode.empty() ? 0 : 1;
    pass.errors += messages.Shown();
    // The metrics carry the running total over all refreshes kept, while the log line gives this
    // pass's own errors.
    const std::uint64_t errors = errorsTotal_ += pass.errors;
    // Formatted before the lock is taken, so that Metrics waits only for the assignment.
    const std::string text = Families(pass, {true, errors});
    {
        std::lock_guard lock(mutex_);
        for (const ConverterStatus& c : pass.converters) {
            // Only answers are remembered; a down status must not pass for a sighting.
            if (c.Answered()) Remember(c);
        }
        metrics_ = text;
    }
    log_ << UtcNowText() << " refresh: " << PassSummary(pass) << ", " << pass.errors << " errors, "
         << SecondsText(pass.seconds) << " s\n"
         << std::flush;
    return pass;
}

// Returns a copy made under the lock, since a refresh may replace the text at any time.
std::string Exporter::Metrics() const {
    std::lock_guard lock(mutex_);
    return metrics_;
}

// A malformed or refused target gets 400 before anything is sent, and a stopping exporter 503.
// Otherwise the reply is 200 even when the target is silent: being down is a result, told in the
// metrics. A conflict leaves converter unset and so is treated like silence.
Exporter::Reply Exporter::Probe(std::string_view text) {
    const auto target = ParseTarget(text);
    if (!target) return {400, "target " + std::string(text) + ": not an IPv4 address or a MAC address\n"};
    if (target->kind == Target::Kind::kAddress) {
        const auto networks = base_.sockets.LocalIpv4Networks().value_or(std::vector<platform::Ipv4Network>{});
        if (const auto why = TargetAddressProblem(target->address, networks)) {
            return {400, "target " + std::string(text) + ": " + *why + "\n"};
        }
    }
    CountingMessages messages(log_);
    Session session(base_, options_.passwords, messages);
    const auto started = std::chrono::steady_clock::now();
    const Resolved resolved = Resolve(session.context, *target);
    // Checked after the search, because a target not heard in a search cut short must not be
    // reported as down.
    if (base_.stopWaiting != nullptr && base_.stopWaiting->load()) return {503, "the exporter is stopping\n"};

    // The backup's converter: the one that answered, else the one the target names.
    std::vector<Record> entry;
    if (options_.backup) {
        for (const Record& c : *options_.backup) {
            // An answer is matched by MAC even when the target was an address, so the entry found
            // belongs to the device that is there now. Only a silent target is looked up by what
            // the user named.
            const bool named = resolved.converter ? TextAt(c, "mac") == resolved.converter->item.MacAddress
                               : target->kind == Target::Kind::kMac ? TextAt(c, "mac") == target->mac
                                                                    : TextAt(c, "ip") == target->address.Text();
            if (named) entry.push_back(c);
        }
    }
    SiteComparison comparison;
    if (resolved.converter) {
        comparison.found.push_back(*resolved.converter);
        bool failed = false;
        // Without an entry the predicate is false for the converter, whatever ShouldRead would
        // say.
        const bool compare = !entry.empty();  // without a backup there is nothing to compare with
        comparison.now.push_back(SiteRecordOf(
            session.context, *resolved.converter,
            [this, compare](const FoundConverter& found) { return compare && ShouldRead(found); }, failed));
        comparison.differences = SiteDifferences(entry, comparison.now);
    }
    SitePass pass;
    pass.withBackup = options_.backup.has_value();
    pass.converters = StatusesAgainstBackup(entry, comparison, UnixNow());
    if (pass.converters.empty()) {  // nobody answered, and the backup does not know the target
        ConverterStatus c;
        c.mac = target->kind == Target::Kind::kMac ? target->mac : std::string();
        c.ip = target->kind == Target::Kind::kAddress ? target->address.Text() : std::string();
        c.state = ConverterState::kDown;
        pass.converters.push_back(std::move(c));
    }
    {
        std::lock_guard lock(mutex_);
        for (ConverterStatus& c : pass.converters) {
            const auto known = known_.find(c.mac);
            if (!options_.backup) {
                if (c.Answered()) c.state = ConverterState::kUp;  // nothing to be new to
                // Measured as in RefreshSearch, against the first address remembered. A probe does
                // not add to known_, so a converter no refresh has seen has no earlier address and
                // counts as unmoved.
                c.knownIp = known != known_.end() ? known->second.firstIp : c.ip;
                c.addressChanged = c.Answered() && c.ip != c.knownIp;
            }
            if (!c.Answered() && known != known_.end()) c.lastSeen = known->second.lastSeen;
        }
    }
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // No error total is passed, since a probe does not add to errorsTotal_.
    return {200, Families(pass, {false, std::nullopt})};
}

}  // namespace corvane::ops
