import { Check, LoaderCircle, X } from 'lucide-react';
import { useState } from 'react';
import { errorText } from '../../core/errors';
import { usePoll, type PollSource } from '../../core/poll';
import { coreRequest } from '../../core/request';
import { IgnoredAnswer } from '../../core/schema';
import { useScopedRequest } from '../../core/scoped';
import { useApp } from '../../frame/AppContext';
import { LoadingGate } from '../../frame/LoadingGate';
import {
  balanceText,
  canTestModels,
  modelState,
  providerName,
  secondsText,
  type ModelState,
} from './logic';
import { CloudStatus, InferenceAnswer, TestAnswer, type Model, type TestResult } from './schema';
import { useBusy } from '../../frame/useBusy';

/** Hosted models, then the models this project's core uses. Both are read on every opening. */
export function InferenceSection() {
  const cloud = usePoll('/api/cloud/status', CloudStatus, 0, 'local');
  const inference = usePoll('/api/inference', InferenceAnswer, 0);
  return (
    <>
      <HostedModelsPanel cloud={cloud} inference={inference} />
      <LoadingGate source={inference}>{(answer) => <InferencePanel answer={answer} />}</LoadingGate>
    </>
  );
}

function HostedModelsPanel({
  cloud,
  inference,
}: {
  cloud: PollSource<CloudStatus>;
  inference: PollSource<InferenceAnswer>;
}) {
  const { toast } = useApp();
  const [busy, run] = useBusy();
  const status = cloud.data;
  // Shown only while the gateway is known to be in use; a status that failed to come says nothing.
  if (!status || cloud.error !== undefined || !status.configured) return null;
  const balance = balanceText(status.balance_credits);

  const useOwnKey = () =>
    run(async () => {
      try {
        await coreRequest('/api/cloud/connection', IgnoredAnswer, {
          method: 'DELETE',
          review: true,
        });
      } catch (err) {
        toast(errorText(err), 'error');
        return;
      }
      await Promise.all([cloud.reload(), inference.reload()]);
    });

  return (
    <section className="panel settings-panel">
      <h2>Tovra models</h2>
      <p className="why">
        {'Inference runs through the Tovra gateway. '}
        {balance !== undefined ? (
          <>
            {'Balance: '}
            <b>{balance}</b>.
          </>
        ) : (
          <span className="settings-bad">{status.error}</span>
        )}
        {' Your own key never has to leave this computer.'}
      </p>
      <div className="settings-actions">
        <button type="button" className="btn sm plain" disabled={busy} onClick={useOwnKey}>
          Use my own key instead
        </button>
      </div>
    </section>
  );
}

function InferencePanel({ answer }: { answer: InferenceAnswer }) {
  const { toast } = useApp();
  const request = useScopedRequest();
  const [results, setResults] = useState<TestResult[]>([]);
  const [testing, run] = useBusy();

  const test = () =>
    run(async () => {
      setResults([]);
      try {
        const done = await request('/api/inference/test', TestAnswer, { method: 'POST' });
        setResults(done.results);
      } catch (err) {
        toast(errorText(err), 'error');
      }
    });

  return (
    <section className="panel settings-panel">
      <h2>Inference</h2>
      <p className="why">
        {
          'Tovra sends redacted evidence to these models to correlate signals, diagnose incidents and read your code. A diagnosis must cite evidence that Python can verify, or Tovra abstains.'
        }
      </p>
      {answer.models.length === 0 ? (
        // An empty list would leave only a disabled button to explain itself.
        <p className="settings-muted">This core lists no models.</p>
      ) : (
        <ul className="model-list">
          {answer.models.map((model, i) => (
            <ModelRow key={i} model={model} results={results} />
          ))}
        </ul>
      )}
      {answer.runtime_ready ? null : (
        <div className="banner bad" role="alert">
          <span>
            {'The Pi worker runtime is not ready: '}
            <bdi>{answer.runtime_error}</bdi>
            {'. Run '}
            <code>korun-runtime install</code>.
          </span>
        </div>
      )}
      <div className="settings-actions">
        <button
          type="button"
          className="btn sm primary"
          disabled={testing || !canTestModels(answer.models)}
          onClick={test}
        >
          {testing ? <LoaderCircle size={14} className="spin" aria-hidden="true" /> : null}
          Test both models
        </button>
        <span className="settings-note">
          Sends one tiny request to each. Costs a fraction of a cent.
        </span>
      </div>
      <p className="settings-note">
        {"Keys are read from the core's environment ("}
        <code>DEEPSEEK_API_KEY</code>
        {', '}
        <code>KIMI_API_KEY</code>
        {', optionally '}
        <code>DEEPSEEK_MODEL</code>
        {' and '}
        <code>KIMI_MODEL</code>
        {'). They are never entered or shown here.'}
      </p>
    </section>
  );
}

function ModelRow({ model, results }: { model: Model; results: readonly TestResult[] }) {
  return (
    <li className="model-row">
      <div className="model-who">
        <b>{providerName(model.provider)}</b> <code>{model.model}</code>
        <div className="settings-note">{model.purpose}</div>
      </div>
      <div className="model-state">
        <StateText state={modelState(model, results)} />
      </div>
    </li>
  );
}

function StateText({ state }: { state: ModelState }) {
  switch (state.kind) {
    case 'working':
      return (
        <span className="settings-good">
          <Check size={14} aria-hidden="true" /> {'Working · '}
          {secondsText(state.seconds)}
        </span>
      );
    case 'failed':
      return (
        <span className="settings-bad">
          <X size={14} aria-hidden="true" /> {'Failed: '}
          <bdi>{state.error}</bdi>
        </span>
      );
    case 'key-set':
      return <span className="settings-muted">Key set</span>;
    case 'no-key':
      return (
        <span className="settings-bad">
          <X size={14} aria-hidden="true" /> <code>{state.keyEnv}</code>
          {' is not set'}
        </span>
      );
  }
}
