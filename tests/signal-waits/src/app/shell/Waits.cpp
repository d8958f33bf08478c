// Signal waits through QCoro's awaiter, each in one way the check finds, and the forms it lets pass.

QCoro::Task<> waits(Dialog *dialog, QPointer<Model> model, Sender *sender)
{
    const int result = co_await qCoro(dialog, &QDialog::finished);
    co_await qCoro(model.data(), &Model::phaseChanged);
    co_await qCoro(
        sender->child(QStringLiteral("a, b")),
        & lumetra::Sender::changed);
    auto changes = qCoroSignalListener(sender, &Sender::changed);
}

QCoro::Task<> passes(QFuture<int> future, QNetworkReply *reply, Sender *sender)
{
    const int value = co_await qCoro(future);
    co_await qCoro(reply).waitForFinished(std::chrono::seconds(1));
    const std::optional<int> changed = co_await waitForSignal(sender, &Sender::changed);
    co_await qCoro(sender->wait(1, 2));
}
