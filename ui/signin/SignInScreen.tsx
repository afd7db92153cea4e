import { useState, type FormEvent } from 'react';
import { useSessionActions } from '../session';
import { useSubmit } from '../common/useSubmit';
import { Logo } from '../shell/Logo';
import { canSubmitSignIn, normalizeEmail, signInErrorText, signUpName } from '../../net/session';
import './signin.css';

type Mode = 'entrar' | 'criar';

export function SignInScreen() {
  const { login, register } = useSessionActions();
  const [mode, setMode] = useState<Mode>('entrar');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const { busy, error, setError, run } = useSubmit(signInErrorText);

  const canSubmit = canSubmitSignIn(email, password, busy);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    await run(async () => {
      const mail = normalizeEmail(email);
      if (mode === 'criar') await register(signUpName(mail), mail, password);
      else await login(mail, password);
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
          {mode === 'entrar' ? (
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
      </div>
    </div>
  );
}
