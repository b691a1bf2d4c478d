/*
 * Declares the archive options on a command and later turns the parsed values into the client's
 * settings. The options write into the caller's struct during parsing, so the settings must be
 * made afterwards, and that struct must still exist when the command line is parsed.
 */
#include "dicomweb_command_line.hpp"

#include <chrono>
#include <cmath>

#include "command_line.hpp"
#include "dicomweb_credentials.hpp"

namespace lesion::cli {

CLI::Option* AddDicomWebOptions(CLI::App& command, DicomWebOptions& o, const std::string& urlHelp) {
    CLI::Option* url = command.add_option("--dicomweb", o.url, urlHelp);
    // Like the options below, it is refused unless --dicomweb is given too, as it would have no
    // effect alone.
    command
        .add_option("--dicomweb-credentials", o.credentialsFile,
                    std::string("File of the archive's credentials, one line: basic USER:PASSWORD or bearer TOKEN "
                                "(default: the environment variable ") +
                        host::kDicomWebCredentialsVariable + ", else none)")
        ->check(CLI::ExistingFile)
        ->needs(url);
    command.add_option("--dicomweb-ca-file", o.caFile, "CA certificates (PEM) the archive's certificate must chain to")
        ->check(CLI::ExistingFile)
        ->needs(url);
    command.add_option("--dicomweb-timeout", o.timeoutSeconds, "Seconds one exchange with the archive may take")
        ->check(CLI::Range(0.1, 86400.0))
        ->capture_default_str()
        ->needs(url);
    command
        .add_option("--dicomweb-retries", o.retries,
                    "Further attempts after a server error (500, 502, 503, 504), a broken connection or a timeout")
        ->check(CLI::Range(0, 10))
        ->capture_default_str()
        ->needs(url);
    command
        .add_option("--dicomweb-max-instance", o.maxInstanceMib,
                    "The largest instance fetched, in MiB: an archive's answer beyond it is refused as it arrives")
        ->check(CLI::Range(1, 65536))
        ->capture_default_str()
        ->needs(url);
    return url;
}

host::DicomWebSettings DicomWebSettingsOf(const DicomWebOptions& o) {
    host::DicomWebSettings s;
    s.url = o.url;
    s.caFile = o.caFile;
    // Rounded rather than cut off, so a product just under a whole millisecond does not lose one;
    // the smallest accepted value, 0.1 s, becomes 100 ms.
    s.timeout = std::chrono::milliseconds(static_cast<long long>(std::llround(o.timeoutSeconds * 1000)));
    s.retries = o.retries;
    // Widened before the shift, because the upper limit of 65536 MiB would overflow an int; the
    // default 512 becomes 536870912 bytes.
    s.maxInstanceBytes = static_cast<std::size_t>(o.maxInstanceMib) << 20;
    // A named file wins: the environment is consulted only without one, and with neither the
    // credentials keep their default.
    if (!o.credentialsFile.empty())
        s.credentials = host::ReadDicomWebCredentialsFile(o.credentialsFile);
    else if (auto fromEnvironment = host::DicomWebCredentialsFromEnvironment())
        s.credentials = *fromEnvironment;
    return s;
}

}  // namespace lesion::cli
