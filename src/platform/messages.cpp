/*
 * Hands each message to the one installed sink, or prints "Error: text" or "Info: text" on stderr
 * while the sink is empty. showError and showInfo only choose the caption; both go through
 * showMessage.
 */
#include "platform/messages.h"

#include <cstdio>
#include <utility>

namespace brisquel {
namespace {

MessageSink& installedSink() {
    static MessageSink sink;
    return sink;
}

}  // namespace

const char* messageCaptionText(MessageCaption caption) {
    return caption == MessageCaption::Error ? "Error" : "Info";
}

void setMessageSink(MessageSink sink) {
    installedSink() = std::move(sink);
}

void showMessage(MessageCaption caption, const std::string& text) {
    const MessageSink& sink = installedSink();
    if (sink) {
        sink(caption, text);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", messageCaptionText(caption), text.c_str());
}

void showError(const std::string& text) {
    showMessage(MessageCaption::Error, text);
}

void showInfo(const std::string& text) {
    showMessage(MessageCaption::Info, text);
}

}  // namespace brisquel
