// The simulated cloud's own answers to the printer (see the header).
#include "cloudsim/cloud_agent.h"

#include <cJSON.h>

#include <cstdio>

#include "cloudsim/cloud_records.h"

std::string cloud_answer_to_printer(const std::string &message) {
    cJSON *j = cJSON_ParseWithLength(message.data(), message.size());
    const char *kind =
        cJSON_IsObject(j) ? cJSON_GetStringValue(cJSON_GetObjectItem(j, "kind")) : nullptr;
    // Only the printer publishes here: an unbind is the request of the printer's user.
    std::string answer =
        kind && std::string(kind) == "unbind" ? R"({"kind":"unbind","data":{"code":200}})" : "";
    cJSON_Delete(j);
    return answer;
}

cloud_agent::cloud_agent(int port, const std::string &ca, const std::string &user,
                         const std::string &password, const std::string &sn,
                         const std::string &records_dir)
    : records_dir_(records_dir), client_(port, ca, user, password, sn) {
    client_.on_message([this](const std::string &text) {
        if (!records_dir_.empty()) cloud_keep_print_report(records_dir_, text);
        std::string answer = cloud_answer_to_printer(text);
        if (answer.empty()) return;
        answered_.fetch_add(1);
        if (client_.send(answer) != 0)
            fprintf(stderr, "glint-cloud: the broker refused an answer to the printer\n");
    });
}
