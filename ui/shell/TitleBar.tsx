import { useEffect, useRef, useState } from 'react';
import { dragArea, getPlatform } from '../platform/platform';
import { Logo } from './Logo';
import { IconClose, IconDownload, IconMinus, IconSquare } from './icons';
import './shell.css';

export const UPDATE_CHECK_MS = 1_800_000;

export function updateButtonLabel(version: string, installing: boolean, percent: number | null): string {
  if (!installing) return `Atualizar para v${version}`;
  return percent === null ? 'Baixando…' : `Baixando… ${percent}%`;
}

export function TitleBar() {
  const platform = getPlatform();
  const [version, setVersion] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  const [percent, setPercent] = useState<number | null>(null);
  const running = useRef(false);

  useEffect(() => {
    let alive = true;
    const check = () => {
      platform
        .checkForUpdate()
        .then((offer) => {
          if (alive && offer?.version) setVersion(offer.version);
        })
        .catch(() => undefined);
    };
    check();
    const t = setInterval(check, UPDATE_CHECK_MS);
    return () => {
      alive = false;
      clearInterval(t);
    };
  }, [platform]);

  const install = () => {
    if (running.current) return;
    running.current = true;
    setInstalling(true);
    setPercent(null);
    platform
      .installUpdate((p) => setPercent(p))
      .catch(() => {
        running.current = false;
        setInstalling(false);
        setPercent(null);
      });
  };

  return (
    <header className="titlebar" {...dragArea}>
      <div className="titlebar-left" {...dragArea}>
        <Logo size={16} />
        <span className="titlebar-name" {...dragArea}>
          Velicor
        </span>
        {version !== null ? (
          <button type="button" className="titlebar-update" onClick={install}>
            <IconDownload size={12} />
            {updateButtonLabel(version, installing, percent)}
          </button>
        ) : null}
      </div>
      {platform.isDesktop ? (
        <div className="titlebar-buttons">
          <button
            type="button"
            aria-label="Minimizar"
            className="win-btn"
            onClick={() => platform.minimizeWindow()}
          >
            <IconMinus size={14} />
          </button>
          <button
            type="button"
            aria-label="Maximizar"
            className="win-btn"
            onClick={() => platform.toggleMaximizeWindow()}
          >
            <IconSquare size={12} />
          </button>
          <button
            type="button"
            aria-label="Fechar"
            className="win-btn close"
            onClick={() => platform.closeWindow()}
          >
            <IconClose size={14} />
          </button>
        </div>
      ) : null}
    </header>
  );
}
