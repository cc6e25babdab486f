#pragma once
#include <string>
#include <vector>

namespace kvnt {

class LocalStore;

// What a step does beside its statements.
enum class StepAction { None, AdjustPrintSettings, RegisterKeyDevice };

// Runs when the recorded version is below `below`, then records `version`.
struct SchemaStep {
    double below;
    double version;
    std::vector<std::string> statements;
    StepAction action = StepAction::None;
};

// Every step, in the order they run: the catalogue, then the steps of this release.
const std::vector<SchemaStep>& SchemaSteps();

// The steps this release adds after the catalogue (defined with the release, src/release).
std::vector<SchemaStep> ReleaseSchemaSteps();

// The tables and rows a database had before the first step (version 1.0), in one transaction.
void ApplyBaseSchema(LocalStore& store);

// A print setting after step 2.7: the 8th number (top margin) moves by 24 for the new
// layouts; "" when the key has no 8th number and stays as it is.
std::string AdjustedPrintSetting(const std::string& value);

} // namespace kvnt
