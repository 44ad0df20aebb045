/*
 * Turns a command line into an exit code: the first argument picks a row of a table and the rest
 * go to that row's handler. Both handlers parse all their places before they read or write a
 * stream, and they stop at the first failure. One helper appends the message to the error text and
 * hands back the code, so a failing path is a single return. Wrong arguments yield 2; streams that
 * cannot be read or written, and faulty text, yield 1.
 */
#include "wcode_command.h"

#include <span>
#include <string_view>

#include "stream_places.h"
#include "wcode_text.h"

namespace {

constexpr char usageText[] =
    "usage: wcode dump STREAM...\n"
    "       wcode build TEXT OUTPUT...\n"
    "STREAM, OUTPUT: a file path, or shm:NAME for the shared memory block \\SHAREMEM\\NAME;\n"
    "an OUTPUT block may be given as shm:NAME:CAPACITY (its usable size, header included)\n";

using Args = std::span<const std::string>;

int fail(int code, const std::string& message, std::string* err) {
  *err += "wcode: " + message + "\n";
  return code;
}

bool parsePlaces(Args args, bool output, std::vector<StreamPlace>* places, std::string* message) {
  // Sized up front so that places[i] belongs to args[i]; dump and build rely on this pairing.
  places->resize(args.size());
  for (size_t i = 0; i < args.size(); ++i)
    if (!parseStreamPlace(args[i], output, &(*places)[i], message)) return false;
  return true;
}

int dump(Args streams, std::string* out, std::string* err) {
  std::vector<StreamPlace> places;
  std::string message;
  if (!parsePlaces(streams, false, &places, &message)) return fail(wcodeUsageCode, message, err);
  for (size_t i = 0; i < places.size(); ++i) {
    WcodeBytes bytes;
    // Sections of earlier streams stay in *out when a later stream cannot be read.
    if (!readStream(places[i], &bytes, &message)) return fail(wcodeErrorCode, message, err);
    dumpWcodeStream(streams[i], bytes, out);
  }
  return 0;
}

// The streams of the text file, or the exit code of its failure.
int readText(const std::string& path, std::vector<WcodeBytes>* streams, std::string* err) {
  WcodeBytes text;
  std::string message;
  // TEXT does not go through parseStreamPlace, so a shm: prefix is not interpreted here.
  if (!readStream(StreamPlace{false, path, 0}, &text, &message))
    return fail(wcodeErrorCode, message, err);
  WcodeTextError error;
  std::string_view chars(reinterpret_cast<const char*>(text.data()), text.size());
  if (buildWcodeStreams(chars, streams, &error)) return 0;
  return fail(wcodeErrorCode, path + ":" + std::to_string(error.line) + ": " + error.message, err);
}

int build(Args args, std::string*, std::string* err) {
  std::vector<StreamPlace> places;
  std::string message;
  if (!parsePlaces(args.subspan(1), true, &places, &message))
    return fail(wcodeUsageCode, message, err);
  std::vector<WcodeBytes> streams;
  if (int code = readText(args[0], &streams, err)) return code;
  // Compared before the first write, so a wrong number of outputs changes none of them.
  if (streams.size() != places.size())
    return fail(wcodeUsageCode,
                args[0] + " holds " + std::to_string(streams.size()) + " streams, but " +
                    std::to_string(places.size()) + " outputs are given",
                err);
  // A failed write leaves the outputs before it already written.
  for (size_t i = 0; i < places.size(); ++i)
    if (!writeStream(places[i], streams[i], &message)) return fail(wcodeErrorCode, message, err);
  return 0;
}

struct Command {
  std::string_view name;
  // Counted without the command's own name; build relies on it for args[0] and subspan(1).
  size_t minimumArgs;
  int (*run)(Args, std::string*, std::string*);
};

constexpr Command commands[] = {
    {"dump", 1, dump},
    {"build", 2, build},
};

}  // namespace

int runWcode(const std::vector<std::string>& args, std::string* out, std::string* err) {
  for (const Command& command : commands) {
    // Skipping empty arguments here also keeps args.size() - 1 from wrapping.
    if (args.empty() || args[0] != command.name) continue;
    if (args.size() - 1 >= command.minimumArgs) return command.run(Args(args).subspan(1), out, err);
    break;
  }
  *err += usageText;
  return wcodeUsageCode;
}
