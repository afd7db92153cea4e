import { useCallback, useState, type FormEvent } from 'react';
import { useSessionActions } from '../session';
import { useSubmit } from '../common/useSubmit';
import { Logo } from '../shell/Logo';
import { canSubmitSignIn, normalizeEmail, signInErrorText, signUpName } from '../../net/session';
import type { ServerInfo } from '../../net/serverAddress';
import { ServerAddress } from './ServerAddress';
import './signin.css';

type Mode = 'entrar' | 'criar';

interface Props {
  /** The server info check; the real request unless a test gives another. */
  checkServer?: Parameters<typeof ServerAddress>[0]['check'];
}

export function SignInScreen({ checkServer }: Props = {}) {
  const { login, register } = useSessionActions();
  const [mode, setMode] = useState<Mode>('entrar');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [invite, setInvite] = useState('');
  const [registration, setRegistration] = useState<ServerInfo['registration']>('open');
  const { busy, error, setError, run } = useSubmit(signInErrorText);

  const needsInvite = mode === 'criar' && registration === 'invite';
  const canSubmit = canSubmitSignIn(email, password, busy) && (!needsInvite || invite.trim() !== '');

  const onInfo = useCallback((info: ServerInfo | null) => {
    const policy = info?.registration ?? 'open';
    setRegistration(policy);
    // Nobody can create an account here: the form only signs in.
    if (policy === 'closed') setMode('entrar');
  }, []);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    await run(async () => {
      const mail = normalizeEmail(email);
      if (mode === 'criar') {
        if (needsInvite) await register(signUpName(mail), mail, password, invite.trim());
        else await register(signUpName(mail), mail, password);
      } else await login(mail, password);
    });
  };

  const switchTo = (next: Mode) => {
    setMode(next);
    setError('');
  };

  return (
    <div className="signin">
      <div className="signin-col">
        <Logo size={72} />
        <h1 className="signin-title">Velicor</h1>
        <p className="signin-tagline">Voz em primeiro lugar. Sem ruído.</p>
        <form className="signin-form" onSubmit={submit}>
          <input
            className="signin-input"
            type="email"
            placeholder="E-mail"
            aria-label="E-mail"
            autoComplete="email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
          <input
            className="signin-input"
            type="password"
            placeholder="Senha"
            aria-label="Senha"
            autoComplete={mode === 'entrar' ? 'current-password' : 'new-password'}
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          {needsInvite ? (
            <input
              className="signin-input"
              placeholder="Código de convite"
              aria-label="Código de convite"
              autoComplete="off"
              spellCheck={false}
              value={invite}
              onChange={(e) => setInvite(e.target.value)}
            />
          ) : null}
          {error ? (
            <div className="form-error" role="alert">
              {error}
            </div>
          ) : null}
          <button type="submit" className="btn-primary signin-submit" disabled={!canSubmit}>
            {busy ? 'Aguarde…' : mode === 'entrar' ? 'Entrar' : 'Criar conta'}
          </button>
        </form>
        <p className="signin-switch">
          {registration === 'closed' ? (
            <>Contas novas são criadas por quem cuida deste servidor.</>
          ) : mode === 'entrar' ? (
            <>
              Novo por aqui?{' '}
              <button type="button" className="signin-link" onClick={() => switchTo('criar')}>
                Criar conta
              </button>
            </>
          ) : (
            <>
              Já tem conta?{' '}
              <button type="button" className="signin-link" onClick={() => switchTo('entrar')}>
                Entrar
              </button>
            </>
          )}
        </p>
        <ServerAddress onInfo={onInfo} check={checkServer} />
      </div>
    </div>
  );
}
