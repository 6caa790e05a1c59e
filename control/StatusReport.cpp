#include "control/StatusReport.h"

#include <cstdio>

namespace quorvel {

namespace {

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes (UTF-8 names and texts) as they are.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

std::string StatusJson(const TStatusReport& r) {
    std::string json = "{\"state\":" + Quoted(r.State) + ",\"input\":" + Quoted(r.Input) +
                       ",\"output\":" + Quoted(r.Output) +
                       ",\"buffer\":" + std::to_string(r.BufferSize) +
                       ",\"seconds\":" + Number(r.Seconds);
    json += ",\"levels\":{\"in_left\":" + Number(r.InLeft) + ",\"in_right\":" + Number(r.InRight) +
            ",\"out\":" + Number(r.Out) + ",\"output_peak\":" + Number(r.OutputPeak) + "}";
    json += ",\"restarts\":" + std::to_string(r.Restarts) +
            ",\"backlogs_dropped\":" + std::to_string(r.BacklogsDropped) +
            ",\"input_frames_dropped\":" + std::to_string(r.InputFramesDropped) +
            ",\"output_frames_of_silence\":" + std::to_string(r.OutputFramesOfSilence) +
            ",\"input_overruns\":" + std::to_string(r.InputOverruns) +
            ",\"output_underruns\":" + std::to_string(r.OutputUnderruns);
    json += ",\"rds\":{\"on\":" + std::string(r.RdsOn ? "true" : "false");
    if (r.RdsOn) {
        char pi[8];
        std::snprintf(pi, sizeof pi, "%04X", r.RdsPi & 0xFFFF);
        json += ",\"pi\":" + Quoted(pi) + ",\"ps\":" + Quoted(r.RdsPs) + ",\"rt\":" + Quoted(r.RdsRt);
    }
    json += "}";
    if (r.MpxPowerDbr)
        json += ",\"mpx_power_dbr\":" + Number(*r.MpxPowerDbr);
    return json + "}\n";
}

std::string StatusMetrics(const TStatusReport& r) {
    std::string text;
    auto metric = [&text](const char* name, const char* type, const char* help,
                          const std::string& value) {
        text += std::string("# HELP quorvel_") + name + " " + help + "\n# TYPE quorvel_" + name +
                " " + type + "\nquorvel_" + name + " " + value + "\n";
    };
    metric("streaming", "gauge", "1 while the stream is on air", r.State == "streaming" ? "1" : "0");
    metric("uptime_seconds", "gauge", "seconds since the program started", Number(r.Seconds));
    metric("restarts_total", "counter", "automatic restarts of the stream",
           std::to_string(r.Restarts));
    metric("backlogs_dropped_total", "counter", "backlogs removed at once",
           std::to_string(r.BacklogsDropped));
    metric("input_frames_dropped_total", "counter", "input frames the device had no buffer for",
           std::to_string(r.InputFramesDropped));
    metric("output_silent_frames_total", "counter", "output frames played as silence",
           std::to_string(r.OutputFramesOfSilence));
    metric("input_overruns_total", "counter", "input overruns the device reported",
           std::to_string(r.InputOverruns));
    metric("output_underruns_total", "counter", "output underruns the device reported",
           std::to_string(r.OutputUnderruns));
    text += "# HELP quorvel_level level of the last second, 1 = full scale\n"
            "# TYPE quorvel_level gauge\n";
    text += "quorvel_level{channel=\"in_left\"} " + Number(r.InLeft) + "\n";
    text += "quorvel_level{channel=\"in_right\"} " + Number(r.InRight) + "\n";
    text += "quorvel_level{channel=\"out\"} " + Number(r.Out) + "\n";
    metric("output_peak", "gauge", "the output's peak since the start, 1 = full scale",
           Number(r.OutputPeak));
    metric("rds_on", "gauge", "1 while RDS is on air", r.RdsOn ? "1" : "0");
    if (r.MpxPowerDbr)
        metric("mpx_power_dbr", "gauge", "multiplex power over 60 s, dBr", Number(*r.MpxPowerDbr));
    return text;
}

}  // namespace quorvel
