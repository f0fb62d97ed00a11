// album merge TARGET SOURCE...: albums merged into a target album, which
// is made when missing.
#include "ops/merge.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "ops/counted.h"

namespace cli {

namespace {

// Plans a merge, carries it out under a progress display and reports what the target then holds.
// ops::planMerge comes first, so its warnings appear before the merging starts; ops::mergeAlbums
// then works from that plan and drives the display through three callbacks. run returns kExitOk,
// or kExitProblem when the merge was stopped.
struct MergeOptions {
    std::string target;
    std::vector<std::string> sources;
    std::string redirect;
    bool redirected = false;  // --redirect was given, empty or not
};

int run(const MergeOptions& options) {
    const std::string& target = options.target;
    // The optional keeps "not given" apart from "given but empty": without --redirect the plan
    // gets nullopt, with --redirect "" it gets an empty string.
    const ops::MergePlan plan = ops::planMerge(
        target, options.sources,
        options.redirected ? std::optional<std::string>(options.redirect) : std::nullopt);
    for (const std::string& warning : plan.warnings) message("warning: " + warning);
    if (!plan.targetExists) message(target + " does not exist; the merge makes it");

    // Filled by the first callback, which brings the number of albums, and emptied by the third,
    // which takes the display down. The second tests meter before asking it, so it answers false
    // while there is no display.
    std::optional<ProgressScope> meter;
    const ops::MergedAlbums merged = ops::mergeAlbums(
        plan, {[&meter](int albums) { meter.emplace(std::make_shared<MergeProgress>(albums)); },
               [&meter] { return meter && meter->cancelled(); }, [&meter] { meter.reset(); }});
    const std::string holds = "holds " + ops::counted(merged.categories, "category", "categories") +
                              " and " + ops::counted(merged.pictures, "picture", "pictures");
    // What was merged up to the stop stays in the target, so holds describes a partly merged album
    // here.
    if (merged.stopped) {
        result("merging stopped; " + target + " " + holds);
        message("merging stopped at Ctrl-C; " + target + " keeps what was merged until then");
        return kExitProblem;
    }
    result("merged " +
           ops::counted(static_cast<long long>(options.sources.size()), "album", "albums") +
           " into " + target + "; it " + holds);
    return kExitOk;
}

}  // namespace

Command mergeCommand() {
    return {"merge", "merge albums into a target album", true, [](CLI::App& sub) {
                auto options = std::make_shared<MergeOptions>();
                sub.add_option("TARGET", options->target,
                               "the album that receives them (made when missing)")
                    ->required();
                sub.add_option("SOURCE", options->sources, "the albums merged into it, in order")
                    ->required();
                CLI::Option* redirect =
                    sub.add_option("--redirect", options->redirect,
                                   "the folder where the sources' pictures are to be found now");
                return Parsed{[options, redirect] {
                                  // Read when the command runs: while the options are being
                                  // declared nothing has been parsed yet, and count() would be 0.
                                  // The pointer is valid as long as sub, which owns the option.
                                  options->redirected = redirect->count() > 0;
                                  return run(*options);
                              },
                              {},
                              [options] { return options->target; },
                              true};
            }};
}

}  // namespace cli
