import '../assets/fonts';
import '../assets/app.css';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './AppRoot';
import { reportViewError, startCrashReporting } from './crash';

startCrashReporting();

const root = createRoot(document.getElementById('root')!, {
  onUncaughtError: (error, info) => reportViewError(error, info.componentStack),
  onCaughtError: (error, info) => reportViewError(error, info.componentStack),
  onRecoverableError: (error, info) => reportViewError(error, info.componentStack),
});
root.render(<AppRoot />);
