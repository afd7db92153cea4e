import { useEffect, useState, type FormEvent, type ReactNode } from 'react';
import { useSessionActions } from '../session';
import { Modal } from '../common/Modal';
import { useSubmit } from '../common/useSubmit';
import { copyText } from '../menu/ContextMenu';
import { IconCheck, IconCopy, IconSparkle, IconTicket } from '../shell/icons';
import { addServerErrorText } from './rules';
import './addServer.css';

type Step = 'escolha' | 'criar' | 'convite';

export function AddServerDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} onClose={onClose} label="Criar ou entrar em servidor" maxWidth={360}>
      {/* Mounted fresh on every opening, so all its state starts empty. */}
      <AddServerBody onClose={onClose} />
    </Modal>
  );
}

function AddServerBody({ onClose }: { onClose: () => void }) {
  const { createServer, joinServer } = useSessionActions();
  const [step, setStep] = useState<Step>('escolha');
  const [name, setName] = useState('');
  const [code, setCode] = useState('');
  const { busy, error, setError, alive, run } = useSubmit(addServerErrorText);
  const [created, setCreated] = useState('');
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);

  if (created) {
    return (
      <div>
        <h2 className="modal-title">Servidor criado</h2>
        <p className="modal-sub add-created-sub">Compartilhe este convite para chamar as pessoas:</p>
        <button
          type="button"
          className="add-invite"
          onClick={() => {
            void copyText(created).then((ok) => {
              if (ok && alive.current) setCopied(true);
            });
          }}
        >
          <span className="add-invite-code">{created}</span>
          {copied ? (
            <IconCheck size={16} className="add-invite-ok" />
          ) : (
            <IconCopy size={16} className="add-invite-copy" />
          )}
        </button>
        <div className="modal-footer">
          <button type="button" className="btn-primary" onClick={onClose}>
            Fechar
          </button>
        </div>
      </div>
    );
  }

  if (step === 'escolha') {
    return (
      <div>
        <h2 className="modal-title">Adicionar servidor</h2>
        <div className="add-cards">
          <ChoiceCard
            icon={<IconTicket size={20} />}
            iconClass="accent"
            title="Tenho um convite"
            text="Recebeu um código de alguém? Entra por aqui."
            onClick={() => setStep('convite')}
          />
          <ChoiceCard
            icon={<IconSparkle size={20} />}
            iconClass="muted"
            title="Criar meu servidor"
            text="Um espaço novo para a sua turma."
            onClick={() => setStep('criar')}
          />
        </div>
        <div className="modal-footer">
          <button type="button" className="btn-quiet" onClick={onClose}>
            Cancelar
          </button>
        </div>
      </div>
    );
  }

  const creating = step === 'criar';
  const value = creating ? name : code;
  const canSubmit = !busy && value.trim() !== '';

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit) return;
    await run(async () => {
      if (creating) {
        const server = await createServer(name.trim());
        if (alive.current) setCreated(server.inviteCode);
      } else {
        await joinServer(code.trim());
        if (alive.current) onClose();
      }
    });
  };

  return (
    <form onSubmit={submit}>
      <h2 className="modal-title">{creating ? 'Criar servidor' : 'Entrar com convite'}</h2>
      <p className="modal-sub">
        {creating
          ? 'Um espaço novo, com um canal de texto e uma sala de voz para começar.'
          : 'Cole o código de convite que você recebeu.'}
      </p>
      <label className="add-field">
        <span className="section-label">{creating ? 'Nome do servidor' : 'Código de convite'}</span>
        <input
          key={step}
          className={creating ? 'input' : 'input mono'}
          autoFocus
          placeholder={creating ? 'ex. Clube do Livro' : 'ex. m4qd7wzh2k'}
          value={value}
          onChange={(e) => (creating ? setName(e.target.value) : setCode(e.target.value))}
        />
      </label>
      {error ? (
        <div className="form-error add-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="modal-footer add-footer">
        <button
          type="button"
          className="add-back"
          onClick={() => {
            setStep('escolha');
            setError('');
          }}
        >
          ← Voltar
        </button>
        <span className="add-grow" />
        <button type="button" className="btn-quiet" onClick={onClose}>
          Cancelar
        </button>
        <button type="submit" className="btn-primary" disabled={!canSubmit}>
          {busy ? '…' : creating ? 'Criar' : 'Entrar'}
        </button>
      </div>
    </form>
  );
}

function ChoiceCard(props: {
  icon: ReactNode;
  iconClass: string;
  title: string;
  text: string;
  onClick: () => void;
}) {
  return (
    <button type="button" className="add-card" onClick={props.onClick}>
      <span className={`add-card-icon ${props.iconClass}`}>{props.icon}</span>
      <span className="add-card-body">
        <span className="add-card-title">{props.title}</span>
        <span className="add-card-text">{props.text}</span>
      </span>
    </button>
  );
}
