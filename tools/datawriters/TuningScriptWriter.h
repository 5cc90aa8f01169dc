// TuningScriptWriter: the data set's tuning scripts (".cli"), one command a line, CR LF.
//
// Each row names a node of the gameplay parameter tree and its values. The writer knows the
// nodes the data set sets, with their argument kinds, and refuses a path it does not know, a
// value of the wrong kind, too many or too few values, and text a script line cannot carry
// (NUL, CR or LF) or that runs past the tree's 255 characters a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TuningValue
{
    enum class Kind
    {
        Int,
        Float,
    } kind = Kind::Float;
    std::int32_t i = 0;
    float f = 0.0f;

    static TuningValue Int(std::int32_t v) { return TuningValue{Kind::Int, v, 0.0f}; }
    static TuningValue Float(float v) { return TuningValue{Kind::Float, 0, v}; }
};

struct TuningRow
{
    std::string path; // dotted, as the tree names it
    std::vector<TuningValue> values;
};

struct TuningScript
{
    std::string comment; // the first line after "# "; empty for none
    std::vector<TuningRow> rows;
};

bool WriteTuningScript(const TuningScript& script, std::string* out, std::string* why);
