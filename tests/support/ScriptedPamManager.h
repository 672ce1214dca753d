// A PAM conversation driver for the logon flow's tests: plays a script of
// prompts, texts and an outcome the way PAM runs a conversation (each
// prompt waits for its answer), and records every call made on it.
// Signals go out queued, as from the lock screen's conversation thread, or
// directly, as the greeter's display manager delivers them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QString>

#include "managers/PamManager.h"

namespace KestrixTest {

class ScriptedPamManager final : public Managers::PamManager {
public:
    enum class Delivery { Queued, Direct };

    struct Step {
        enum Kind { Prompt, Info, Error, Failure, Success } kind;
        QString text;
    };
    static Step prompt(QString text) { return {Step::Prompt, std::move(text)}; }
    static Step info(QString text) { return {Step::Info, std::move(text)}; }
    static Step error(QString text) { return {Step::Error, std::move(text)}; }
    static Step failure() { return {Step::Failure, {}}; }
    static Step success() { return {Step::Success, {}}; }

    explicit ScriptedPamManager(Delivery delivery = Delivery::Queued) : delivery_(delivery) { clock_.start(); }

    // Played from the next startAuth on, up to each prompt, and on from
    // there with each answer.
    void setScript(std::vector<Step> script)
    {
        script_ = std::move(script);
        next_ = 0;
    }
    // Plays steps at once, outside any conversation the script runs.
    void send(const std::vector<Step>& steps)
    {
        for (const auto& step : steps) {
            emitStep(step);
        }
    }

    // Calls in order: "startAuth", "answer 'text'", "abortAuth",
    // "rejectAuthTokChange", "setSessionHint 'text'", "finishLogin".
    const std::vector<std::string>& calls() const { return calls_; }
    // The answers alone, in order, with the milliseconds since construction
    // at which each arrived.
    const std::vector<std::string>& answers() const { return answers_; }
    const std::vector<qint64>& answerTimes() const { return answerTimes_; }
    qint64 elapsedMs() const { return clock_.elapsed(); }
    void clearCalls()
    {
        calls_.clear();
        answers_.clear();
        answerTimes_.clear();
    }

    void answer(const Utils::SecureString& answer) override
    {
        answers_.emplace_back(answer.data(), answer.size());
        answerTimes_.push_back(clock_.elapsed());
        calls_.push_back("answer '" + answers_.back() + "'");
        playToNextPrompt();
    }
    void startAuth() override
    {
        calls_.emplace_back("startAuth");
        next_ = 0;
        playToNextPrompt();
    }
    void abortAuth() override
    {
        calls_.emplace_back("abortAuth");
        next_ = script_.size();
    }
    void rejectAuthTokChange() override
    {
        calls_.emplace_back("rejectAuthTokChange");
        next_ = script_.size();
    }
    void setSessionHint(const QString& session) override
    {
        calls_.push_back("setSessionHint '" + session.toStdString() + "'");
    }
    void finishLogin() override { calls_.emplace_back("finishLogin"); }

private:
    void playToNextPrompt()
    {
        while (next_ < script_.size()) {
            const Step step = script_[next_++];
            emitStep(step);
            if (step.kind == Step::Prompt) {
                return;
            }
        }
    }

    void emitStep(const Step& step)
    {
        if (delivery_ == Delivery::Direct) {
            emitNow(step);
        } else {
            QMetaObject::invokeMethod(this, [this, step] { emitNow(step); }, Qt::QueuedConnection);
        }
    }

    void emitNow(const Step& step)
    {
        switch (step.kind) {
        case Step::Prompt:
            emit requestReceived(step.text);
            break;
        case Step::Info:
            emit messageReceived(step.text);
            break;
        case Step::Error:
            emit errorReceived(step.text);
            break;
        case Step::Failure:
            emit loginFailed();
            break;
        case Step::Success:
            emit successLogin();
            break;
        }
    }

    Delivery delivery_;
    std::vector<Step> script_;
    std::size_t next_ = 0;
    std::vector<std::string> calls_;
    std::vector<std::string> answers_;
    std::vector<qint64> answerTimes_;
    QElapsedTimer clock_;
};

} // namespace KestrixTest
