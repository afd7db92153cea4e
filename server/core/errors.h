#pragma once
// Every refusal the backend gives, in one table: the HTTP status, the machine code
// the client branches on and the Portuguese text it shows unchanged. REST handlers
// answer them as ErrorBody; the gateway sends the code and text in "error" frames.
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "core/result.h"

namespace velicor {

enum class Fault {
    // Sessions and rights
    Unauthorized,
    GatewaySessionInvalid,
    NoRight,
    NoChannelAccess,
    NotServerMember,
    CannotWriteHere,
    VoiceRoomRefused,
    Banned,
    // Things not found
    RouteNotFound,
    ServerNotFound,
    CategoryNotFound,
    ChannelNotFound,
    RoleNotFound,
    QuestNotFound,
    MemberNotFound,
    BanNotFound,
    RoomNotFound,
    FileNotFound,
    DmNotFound,
    FriendRequestNotFound,
    FriendshipNotFound,
    UserNotFound,
    InvalidInvite,
    // Requests the rules refuse
    OwnerCannotLeave,
    UnsupportedAction,
    CannotFriendSelf,
    AmbiguousName,
    AlreadyFriends,
    AlreadyRequested,
    // Request shape
    BadAddress,
    MethodNotAllowed,
    InvalidJson,
    InvalidBody,
    TooLarge,
    InvalidImage,
    // Accounts
    InvalidEmail,
    PasswordTooShort,
    PasswordTooLong,
    UserAlreadyExists,
    BadLogin,
    InvalidPassword,
    TooManyAttempts,
    RegistrationClosed,
    InviteRequired,
    // Load and infrastructure
    RateLimited,
    MessageRateLimited,
    TooManyConnections,
    Busy,
    StorageUnavailable,
    VoiceUnavailable,
    Internal,
    // Gateway frames
    BadFrame,
    UnknownFrame,
    InvalidMessage,
    EmptyMessage,
    MessageTooLong,
    Count_
};

struct FaultInfo {
    int status;
    const char* code;
    const char* message;
};

namespace detail {
// In the order of Fault; errors_test.cpp checks every entry is filled.
inline constexpr std::array<std::pair<Fault, FaultInfo>, static_cast<std::size_t>(Fault::Count_)> kFaults{{
    {Fault::Unauthorized, {401, "unauthorized", "Sessão expirada. Entre de novo."}},
    {Fault::GatewaySessionInvalid, {401, "unauthorized", "Sessão inválida. Entre de novo."}},
    {Fault::NoRight, {403, "forbidden", "Você não tem permissão para isso."}},
    {Fault::NoChannelAccess, {403, "forbidden", "Você não tem acesso a este canal."}},
    {Fault::NotServerMember, {403, "forbidden", "Você não participa deste servidor."}},
    {Fault::CannotWriteHere, {403, "forbidden", "Você não pode escrever aqui."}},
    {Fault::VoiceRoomRefused, {403, "forbidden", "Você não pode entrar nessa sala."}},
    {Fault::Banned, {403, "banned", "Você foi banido deste servidor."}},
    {Fault::RouteNotFound, {404, "not_found", "Rota não encontrada."}},
    {Fault::ServerNotFound, {404, "not_found", "Servidor não encontrado."}},
    {Fault::CategoryNotFound, {404, "not_found", "Categoria não encontrada."}},
    {Fault::ChannelNotFound, {404, "not_found", "Canal não encontrado."}},
    {Fault::RoleNotFound, {404, "not_found", "Cargo não encontrado."}},
    {Fault::QuestNotFound, {404, "not_found", "Missão não encontrada."}},
    {Fault::MemberNotFound, {404, "not_found", "Membro não encontrado."}},
    {Fault::BanNotFound, {404, "not_found", "Banimento não encontrado."}},
    {Fault::RoomNotFound, {404, "not_found", "Sala não encontrada."}},
    {Fault::FileNotFound, {404, "not_found", "Arquivo não encontrado."}},
    {Fault::DmNotFound, {404, "not_found", "Conversa não encontrada."}},
    {Fault::FriendRequestNotFound, {404, "not_found", "Pedido de amizade não encontrado."}},
    {Fault::FriendshipNotFound, {404, "not_found", "Amizade não encontrada."}},
    {Fault::UserNotFound, {404, "user_not_found", "Usuário não encontrado."}},
    {Fault::InvalidInvite, {404, "invalid_invite", "Convite não encontrado. Confira o código."}},
    {Fault::OwnerCannotLeave, {400, "owner_cannot_leave", "O dono não pode sair do próprio servidor."}},
    {Fault::UnsupportedAction, {400, "unsupported_action", "Ação não suportada. Use os cargos do servidor."}},
    {Fault::CannotFriendSelf, {400, "cannot_friend_self", "Você não pode adicionar a si mesmo."}},
    {Fault::AmbiguousName, {409, "ambiguous_name", "Há mais de um usuário com esse nome."}},
    {Fault::AlreadyFriends, {409, "already_friends", "Vocês já são amigos."}},
    {Fault::AlreadyRequested, {409, "already_requested", "Pedido já enviado."}},
    {Fault::BadAddress, {400, "bad_request", "Endereço inválido."}},
    {Fault::MethodNotAllowed, {405, "method_not_allowed", "Método não permitido."}},
    {Fault::InvalidJson, {400, "invalid_json", "O corpo da requisição não é um JSON válido."}},
    {Fault::InvalidBody, {400, "invalid_body", "O corpo da requisição é inválido."}},
    {Fault::TooLarge, {413, "too_large", "Requisição grande demais."}},
    {Fault::InvalidImage, {400, "invalid_image", "Envie uma imagem PNG, JPEG, WebP ou GIF."}},
    {Fault::InvalidEmail, {400, "INVALID_EMAIL", "E-mail inválido."}},
    {Fault::PasswordTooShort, {400, "PASSWORD_TOO_SHORT", "A senha precisa de pelo menos 8 caracteres."}},
    {Fault::PasswordTooLong, {400, "PASSWORD_TOO_LONG", "A senha pode ter no máximo 128 caracteres."}},
    {Fault::UserAlreadyExists, {422, "USER_ALREADY_EXISTS", "Este e-mail já tem uma conta."}},
    {Fault::BadLogin, {401, "INVALID_EMAIL_OR_PASSWORD", "E-mail ou senha incorretos."}},
    {Fault::InvalidPassword, {400, "INVALID_PASSWORD", "Senha atual incorreta."}},
    {Fault::TooManyAttempts, {429, "too_many_attempts", "Muitas tentativas. Espere um pouco e tente de novo."}},
    {Fault::RegistrationClosed,
     {403, "registration_closed", "Este servidor não aceita novas contas. Peça uma conta a quem cuida dele."}},
    {Fault::InviteRequired,
     {403, "invite_required", "Este servidor só aceita novas contas com um código de convite."}},
    {Fault::RateLimited, {429, "rate_limited", "Muitas requisições. Espere um pouco e tente de novo."}},
    {Fault::MessageRateLimited, {429, "rate_limited", "Você está enviando mensagens rápido demais."}},
    {Fault::TooManyConnections, {503, "too_many_connections", "Conexões demais. Tente de novo em instantes."}},
    {Fault::Busy, {503, "busy", "Servidor ocupado. Tente de novo em instantes."}},
    {Fault::StorageUnavailable, {503, "storage_unavailable", "Não foi possível salvar agora. Tente de novo."}},
    {Fault::VoiceUnavailable, {503, "voice_unavailable", "A voz não está configurada neste servidor."}},
    {Fault::Internal, {500, "internal", "Algo deu errado."}},
    {Fault::BadFrame, {400, "bad_frame", "Mensagem do cliente inválida."}},
    {Fault::UnknownFrame, {400, "unknown_frame", "Tipo de mensagem desconhecido."}},
    {Fault::InvalidMessage, {400, "invalid_message", "Mensagem inválida."}},
    {Fault::EmptyMessage, {400, "empty_message", "A mensagem está vazia."}},
    {Fault::MessageTooLong, {400, "message_too_long", "A mensagem passa de 2000 caracteres."}},
}};

constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < kFaults.size(); ++i)
        if (static_cast<std::size_t>(kFaults[i].first) != i) return false;
    return true;
}
static_assert(tableInOrder(), "kFaults must list every Fault once, in declaration order");
}  // namespace detail

constexpr const FaultInfo& faultInfo(Fault f) { return detail::kFaults[static_cast<std::size_t>(f)].second; }

// The table's answer for `f`.
inline ApiError apiError(Fault f) {
    const FaultInfo& i = faultInfo(f);
    return {i.status, i.code, i.message};
}
// The same status and code with a text naming what exactly was wrong (a field, a limit).
inline ApiError apiError(Fault f, std::string message) {
    const FaultInfo& i = faultInfo(f);
    return {i.status, i.code, std::move(message)};
}

}  // namespace velicor
